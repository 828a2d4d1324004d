#include "app/window/qt_messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

namespace pentrel {

namespace {

// The text as it stands: a path or an error text is never read as markup.
void ShowBox(QWidget* parent, QMessageBox::Icon icon, const std::string& text,
             const std::string& details = {}) {
  QMessageBox box(icon, QApplication::applicationDisplayName(), QString::fromStdString(text),
                  QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  if (!details.empty()) box.setInformativeText(QString::fromStdString(details));
  box.exec();
}

}  // namespace

QtMessages::~QtMessages() {
  if (cursor_ == TCursor::crHourGlass) QApplication::restoreOverrideCursor();
}

void QtMessages::ShowError(const std::string& text) {
  ShowBox(parent_, QMessageBox::Critical, text);
}

void QtMessages::ShowInformation(const std::string& text) {
  ShowBox(parent_, QMessageBox::Information, text);
}

void QtMessages::ShowInformation(const std::string& text, const std::string& details) {
  ShowBox(parent_, QMessageBox::Information, text, details);
}

void QtMessages::ShowWarning(const std::string& text, const std::string& details) {
  ShowBox(parent_, QMessageBox::Warning, text, details);
}

// The override cursor is a stack in Qt; it holds at most one wait cursor of
// ours, so that Cursor() always tells what shows.
void QtMessages::SetCursor(TCursor cursor) {
  if (cursor == cursor_) return;
  if (cursor == TCursor::crHourGlass)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
  cursor_ = cursor;
}

}  // namespace pentrel
