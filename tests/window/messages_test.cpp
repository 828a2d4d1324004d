// The Qt message boxes and the hourglass.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <iostream>
#include <sstream>
#include <string>

#include "app/window/qt_messages.h"
#include "pentrel/image/idaimg.h"
#include "testkit.h"

namespace {

using pentrel::QtMessages;
using pentrel::TCursor;

struct SeenBox {
  bool shown = false;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString text;
  Qt::TextFormat format = Qt::AutoText;
  int buttons = 0;
  QString informative;
};

// Shows a box through `show` and closes it with its OK button once it is up,
// telling what it held.
template <class Show>
SeenBox ShowAndPressOk(Show show) {
  SeenBox seen;
  QTimer::singleShot(0, [&seen] {
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && qobject_cast<QMessageBox*>(w) != nullptr)
        box = qobject_cast<QMessageBox*>(w);
    if (box == nullptr) return;
    seen = {true,
            box->icon(),
            box->text(),
            box->textFormat(),
            static_cast<int>(box->buttons().size()),
            box->informativeText()};
    box->button(QMessageBox::Ok)->click();
  });
  show();
  return seen;
}

TEST(QtMessagesTest, BoxesHaveOneOkButtonAndShowTheTextAsItStands) {
  QtMessages messages;
  // A text that would be markup if it were read as such.
  const std::string text = "<b>/data/a&b.img</b>";

  const SeenBox error = ShowAndPressOk([&] { messages.ShowError(text); });
  ASSERT_TRUE(error.shown);
  EXPECT_EQ(error.icon, QMessageBox::Critical);
  EXPECT_EQ(error.text.toStdString(), text);
  EXPECT_EQ(error.format, Qt::PlainText);
  EXPECT_EQ(error.buttons, 1);

  const SeenBox info = ShowAndPressOk([&] { messages.ShowInformation("Image out.img created"); });
  ASSERT_TRUE(info.shown);
  EXPECT_EQ(info.icon, QMessageBox::Information);
  EXPECT_EQ(info.text.toStdString(), "Image out.img created");
  EXPECT_EQ(info.buttons, 1);
  EXPECT_EQ(info.informative, "");

  // Details go below the text, which stays as it is.
  const SeenBox detailed =
      ShowAndPressOk([&] { messages.ShowInformation("Image out.img created", "Kept: 3"); });
  ASSERT_TRUE(detailed.shown);
  EXPECT_EQ(detailed.icon, QMessageBox::Information);
  EXPECT_EQ(detailed.text.toStdString(), "Image out.img created");
  EXPECT_EQ(detailed.informative, "Kept: 3");
  EXPECT_EQ(detailed.buttons, 1);

  // A cost to see: the same box as a warning.
  const SeenBox warning =
      ShowAndPressOk([&] { messages.ShowWarning("Image out.img created", "Below range: 3"); });
  ASSERT_TRUE(warning.shown);
  EXPECT_EQ(warning.icon, QMessageBox::Warning);
  EXPECT_EQ(warning.text.toStdString(), "Image out.img created");
  EXPECT_EQ(warning.informative, "Below range: 3");
  EXPECT_EQ(warning.buttons, 1);
}

TEST(QtMessagesTest, HourglassIsTheOverrideCursorAndIsGivenBackOnce) {
  {
    QtMessages messages;
    EXPECT_EQ(messages.Cursor(), TCursor::crDefault);
    messages.SetCursor(TCursor::crHourGlass);
    messages.SetCursor(TCursor::crHourGlass);
    EXPECT_EQ(messages.Cursor(), TCursor::crHourGlass);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    messages.SetCursor(TCursor::crDefault);
    EXPECT_EQ(messages.Cursor(), TCursor::crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Still showing when the messages go away.
    messages.SetCursor(TCursor::crHourGlass);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Code 6 with 10 000 km cells: the corners lie beyond the sphere's reach,
// for which the projection gives its console line while the extent is
// derived. The window does not print that line.
TEST(QtMessagesTest, TheProjectionsConsoleLineIsNotPrinted) {
  testkit::TempDir dir;
  testkit::TestImage s;
  s.projection = 6;
  s.rows = s.columns = 3;
  s.ref_column = s.ref_row = 1;
  s.cell_width = s.cell_height = 10000000;
  s.pixels.assign(9, 1);
  const std::string path = testkit::WriteImage(dir.file("laea.img"), s);

  std::ostringstream out;
  std::streambuf* const standard_output = std::cout.rdbuf(out.rdbuf());
  QtMessages messages;
  pentrel::TIdaImg image(messages);
  image.SetFileName(path);
  std::cout.rdbuf(standard_output);
  EXPECT_EQ(image.Status(), pentrel::TImgStatus::imgValid);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
