/*
 * Shows a quick-look picture, a histogram, a legend and a summary, or one problem text in their
 * place. AnalysisPanel::Show picks between these two faces and passes the data on to the two
 * views. Each view keeps its own data and only asks for a repaint; the drawing happens later in
 * paintEvent, from what was kept. FitCentred and DrawHistogram work out the geometry, and the
 * painting code here carries it out.
 */
#include "app/window/analysis_panel.h"

#include <QGridLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "app/presenter/histogram_drawing.h"

namespace pentrel {

namespace {

const QColor kBecomeMissing = QColor::fromRgba(kBecomeMissingColour);
const QColor kMissing = QColor::fromRgba(kMissingColour);

// Gives a coloured square as HTML, which shows as such only in a label set to rich text.
QString Swatch(const QColor& colour) {
  return QStringLiteral("<span style=\"color:%1\">&#9632;</span>").arg(colour.name());
}

// Copies the pixels row by row: with 100 columns, row 2 starts at element 200. The look must hold
// at least rows times columns pixels. The index is widened before the multiplication so that a
// large look does not overflow int. Format_RGB32 ignores the alpha byte, so every pixel is drawn
// opaque.
QImage ColouredLook(const QuickLookPicture& look) {
  QImage image(look.columns, look.rows, QImage::Format_RGB32);
  for (int r = 0; r < look.rows; ++r) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
    std::copy_n(look.pixels.begin() + static_cast<std::ptrdiff_t>(r) * look.columns, look.columns,
                line);
  }
  return image;
}

}  // namespace

// --- the quick-look ----------------------------------------------------------

QuickLookView::QuickLookView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("QuickLook"));
  setMinimumSize(64, 64);
}

// A null image empties the view, since paintEvent then draws nothing.
void QuickLookView::SetImage(QImage image) {
  image_ = std::move(image);
  update();
}

void QuickLookView::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  // Worked out at each paint, so the picture follows a resized widget without further code.
  const FittedRect fitted = FitCentred(image_.width(), image_.height(), width(), height());
  painter.drawImage(QRect(fitted.left, fitted.top, fitted.width, fitted.height), image_);
}

// --- the histogram ------------------------------------------------------------

HistogramView::HistogramView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Histogram"));
  setMinimumSize(120, 64);
}

void HistogramView::Clear() {
  data_.reset();
  update();
}

void HistogramView::SetData(const HistogramData& histogram) {
  // Keeps a copy, because painting happens after this call has returned and the caller's data may
  // be gone by then.
  data_ = histogram;
  update();
}

void HistogramView::paintEvent(QPaintEvent*) {
  if (!data_) return;
  QPainter painter(this);
  const QFontMetrics metrics = fontMetrics();
  // The layout is made from the widget's present size and font, and the callback measures each
  // text in that same font, so the places given for texts match how wide they are drawn.
  const HistogramDrawing drawing =
      DrawHistogram(*data_, width(), height(), metrics.height(), [&](const std::string& text) {
        return metrics.horizontalAdvance(QString::fromStdString(text));
      });
  // Later items cover earlier ones: the shades lie at the back, then come the bars, the axis, the
  // brackets with their names, and the numbers on top.
  for (const auto& shade : drawing.shades)
    painter.fillRect(QRectF(shade.left, shade.top, shade.width, shade.height),
                     QColor::fromRgba(shade.colour));
  for (const auto& bar : drawing.bars)
    painter.fillRect(QRect(bar.left, bar.top, bar.width, bar.height), QColor::fromRgba(bar.colour));
  if (drawing.has_axis) {
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(QPoint(drawing.axis_left, drawing.axis_y),
                     QPoint(drawing.axis_right, drawing.axis_y));
  }
  for (const auto& stroke : drawing.brackets) {
    painter.setPen(QPen(QColor::fromRgba(stroke.colour), stroke.pen));
    painter.drawLine(QPointF(stroke.x1, stroke.y1), QPointF(stroke.x2, stroke.y2));
  }
  for (const auto& name : drawing.bracket_names) {
    painter.setPen(QColor::fromRgba(name.colour));
    painter.drawText(QPointF(name.x, name.y), QString::fromStdString(name.text));
  }
  // The bracket names leave their own colour in the pen, so it is set again before the numbers.
  painter.setPen(palette().color(QPalette::WindowText));
  for (const auto& number : drawing.numbers)
    painter.drawText(QPointF(number.x, number.y), QString::fromStdString(number.text));
}

// --- the panel ----------------------------------------------------------------

AnalysisPanel::AnalysisPanel(QWidget* parent) : QWidget(parent) {
  // The parts are children of the panel, which deletes them with itself.
  setObjectName(QStringLiteral("AnalysisPanel"));
  quick_look_ = new QuickLookView(this);
  histogram_ = new HistogramView(this);
  legend_ = new QLabel(this);
  legend_->setObjectName(QStringLiteral("Legend"));
  legend_->setTextFormat(Qt::RichText);
  legend_->setText(
      QStringLiteral(
          "Grey: value, dark low, light high &nbsp; %1 missing &nbsp; %2 would become missing")
          .arg(Swatch(kMissing), Swatch(kBecomeMissing)));
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("Summary"));
  // Plain text keeps characters such as "<" in the summary from being taken as markup; the problem
  // text is treated likewise.
  summary_->setTextFormat(Qt::PlainText);
  summary_->setWordWrap(true);
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("InputProblem"));
  problem_->setTextFormat(Qt::PlainText);
  problem_->setWordWrap(true);
  problem_->setAlignment(Qt::AlignCenter);
  problem_->hide();

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(quick_look_, 0, 0);
  grid->addWidget(histogram_, 0, 1);
  grid->addWidget(legend_, 1, 0, 1, 2);
  grid->addWidget(summary_, 2, 0, 1, 2);
  // Shares the cells of the other four parts. This works because Show and ShowProblem never leave
  // both faces visible, and a hidden widget takes no room in the grid.
  grid->addWidget(problem_, 0, 0, 3, 2);
  // Only the row of the two views takes up spare height; the columns share the width equally.
  grid->setRowStretch(0, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
}

void AnalysisPanel::ShowProblem(const QString& text) {
  // The old data is dropped as well as hidden, so nothing of an earlier input remains behind the
  // message.
  quick_look_->SetImage(QImage());
  histogram_->Clear();
  summary_->clear();
  for (QWidget* part : {static_cast<QWidget*>(quick_look_), static_cast<QWidget*>(histogram_),
                        static_cast<QWidget*>(legend_), static_cast<QWidget*>(summary_)})
    part->hide();
  problem_->setText(text);
  problem_->show();
}

void AnalysisPanel::Show(const PanelContent& content) {
  if (!content.problem.empty()) {
    ShowProblem(QString::fromStdString(content.problem));
    return;
  }
  // Undoes an earlier ShowProblem, which hid the four parts.
  problem_->hide();
  for (QWidget* part : {static_cast<QWidget*>(quick_look_), static_cast<QWidget*>(histogram_),
                        static_cast<QWidget*>(legend_), static_cast<QWidget*>(summary_)})
    part->show();
  // An empty look becomes a null image, which also clears the picture of the previous content.
  quick_look_->SetImage(content.look.Empty() ? QImage() : ColouredLook(content.look));
  if (content.histogram)
    histogram_->SetData(*content.histogram);
  else
    histogram_->Clear();
  summary_->setText(QString::fromStdString(content.summary));
}

}  // namespace pentrel
