#include "app/window/analysis_panel.h"

#include <QGridLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "app/window/input_analysis.h"
#include "pentrel/image/scaling.h"

namespace pentrel {

namespace {

const QColor kBarColour(110, 110, 110);
const QColor kCurrentRangeColour(40, 40, 40);
const QColor kNewRangeColour(20, 140, 60);
const QColor kBecomeMissing = QColor::fromRgba(kBecomeMissingColour);
const QColor kMissing = QColor::fromRgba(kMissingColour);

// A number for a person: 6 significant digits, the user's decimal separator.
QString Number(double value) {
  QString text = QString::number(value, 'g', 6);
  text.replace(QLatin1Char('.'), QLatin1Char(DecimalSeparator()));
  return text;
}

QString Swatch(const QColor& colour) {
  return QStringLiteral("<span style=\"color:%1\">&#9632;</span>").arg(colour.name());
}

QImage ColouredLook(const TQuickLook& look, const TIdaHeader& current, const TScalingPlan* plan) {
  QImage image(look.columns, look.rows, QImage::Format_RGB32);
  const std::vector<std::uint32_t> colours = QuickLookColours(look, current, plan);
  for (int r = 0; r < look.rows; ++r) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
    std::copy_n(colours.begin() + static_cast<std::ptrdiff_t>(r) * look.columns, look.columns,
                line);
  }
  return image;
}

QString StatisticsText(const TImageStats& stats) {
  QString text = QStringLiteral("%1 valid pixels, %2 missing").arg(stats.valid).arg(stats.missing);
  if (stats.min) {
    text += QStringLiteral("; minimum %1, maximum %2, mean %3, standard deviation %4")
                .arg(Number(*stats.min), Number(*stats.max), Number(*stats.mean),
                     Number(*stats.stddev));
  }
  return text;
}

}  // namespace

TRawHistogram SampleHistogram(const TQuickLook& look) {
  TRawHistogram counts{};
  for (const std::uint8_t raw : look.raw) ++counts[raw];
  return counts;
}

// --- the quick-look ----------------------------------------------------------

QuickLookView::QuickLookView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("QuickLook"));
  setMinimumSize(64, 64);
}

void QuickLookView::SetImage(QImage image) {
  image_ = std::move(image);
  update();
}

void QuickLookView::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                     fitted);
  painter.drawImage(target, image_);
}

// --- the histogram ------------------------------------------------------------

HistogramView::HistogramView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Histogram"));
  setMinimumSize(120, 64);
}

void HistogramView::Clear() {
  histogram_.reset();
  plan_.reset();
  update();
}

void HistogramView::SetData(const TRawHistogram& histogram, const TIdaHeader& current,
                            const TScalingPlan* plan) {
  histogram_ = histogram;
  current_ = current;
  plan_.reset();
  if (plan != nullptr) plan_ = *plan;
  update();
}

void HistogramView::paintEvent(QPaintEvent*) {
  if (!histogram_) return;
  QPainter painter(this);
  const QFontMetrics metrics = fontMetrics();
  const int line = metrics.height();
  // Bars above, two range brackets and the axis numbers below.
  const QRect bars(8, 4, width() - 16, height() - 8 - 3 * line - 8);
  if (bars.width() < 8 || bars.height() < 8) return;

  // The values of the valid bytes as the conversion reads them.
  PixelScaling scaling;
  scaling.Reset(current_);
  const std::array<double, 256>& values = scaling.ReadTable();
  const double slope = current_.Slope.Value();
  auto physical = [&](int raw) { return values[static_cast<std::size_t>(raw)]; };
  const double current_low = std::min(physical(current_.MinValue), physical(current_.MaxValue));
  const double current_high = std::max(physical(current_.MinValue), physical(current_.MaxValue));
  double low = current_low;
  double high = current_high;
  if (plan_) {
    low = std::min(low, plan_->range_low);
    high = std::max(high, plan_->range_high);
  }
  if (!(high > low)) {
    low -= 1;
    high += 1;
  }
  const double margin = (high - low) * 0.03;
  low -= margin;
  high += margin;
  auto x_of = [&](double value) {
    return bars.left() + (value - low) / (high - low) * bars.width();
  };

  std::uint64_t tallest = 0;
  for (int raw = current_.MinValue; raw <= current_.MaxValue; ++raw)
    tallest = std::max(tallest, (*histogram_)[raw]);

  // Where the new range leaves values out, the background says so.
  if (plan_) {
    QColor shade = kBecomeMissing;
    shade.setAlpha(40);
    painter.fillRect(
        QRectF(bars.left(), bars.top(), x_of(plan_->range_low) - bars.left(), bars.height()),
        shade);
    painter.fillRect(QRectF(x_of(plan_->range_high), bars.top(),
                            bars.right() - x_of(plan_->range_high), bars.height()),
                     shade);
  }
  // Each bar covers whole pixel columns from the edge it shares with the
  // bar below to the one it shares with the bar above, both computed once:
  // neighbouring bars meet without a gap or an overlap at any width.
  auto edge = [&](int raw) {  // between raw and raw + 1
    return static_cast<int>(std::lround(x_of(physical(raw) + slope / 2)));
  };
  // The first valid byte has no valid byte below it (the table holds -1
  // there, or nothing below byte 0): its outer edge comes from its own value.
  auto lower_edge = [&](int raw) {
    return raw > current_.MinValue ? edge(raw - 1)
                                   : static_cast<int>(std::lround(x_of(physical(raw) - slope / 2)));
  };
  for (int raw = current_.MinValue; raw <= current_.MaxValue && tallest > 0; ++raw) {
    const std::uint64_t count = (*histogram_)[raw];
    if (count == 0) continue;
    const int h =
        std::max(1, static_cast<int>(std::lround(static_cast<double>(count) /
                                                 static_cast<double>(tallest) * bars.height())));
    const TPixelOutcome outcome = plan_ ? plan_->outcome_by_raw[raw] : TPixelOutcome::kKept;
    const bool lost = outcome == TPixelOutcome::kBelow || outcome == TPixelOutcome::kAbove;
    const int a = lower_edge(raw), b = edge(raw);
    const int left = std::min(a, b);
    const int right = std::max({a, b, left + 1});  // at least one column
    painter.fillRect(QRect(left, bars.bottom() + 1 - h, right - left, h),
                     lost ? kBecomeMissing : kBarColour);
  }
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(bars.bottomLeft(), bars.bottomRight());

  // A bracket under the bars from `from` to `to`, with its name.
  auto bracket = [&](double from, double to, int y, const QColor& colour, const QString& name) {
    const double left = x_of(from);
    const double right = x_of(to);
    painter.setPen(QPen(colour, 2));
    painter.drawLine(QPointF(left, y), QPointF(right, y));
    painter.drawLine(QPointF(left, y - 3), QPointF(left, y + 3));
    painter.drawLine(QPointF(right, y - 3), QPointF(right, y + 3));
    painter.setPen(colour);
    const int text_width = metrics.horizontalAdvance(name);
    const double text_left =
        std::clamp((left + right - text_width) / 2, 0.0, double(width() - text_width));
    painter.drawText(QPointF(text_left, y + line - 2), name);
  };
  const int first_bracket = bars.bottom() + 6;
  bracket(current_low, current_high, first_bracket, kCurrentRangeColour,
          QStringLiteral("current range"));
  if (plan_)
    bracket(plan_->range_low, plan_->range_high, first_bracket + line + 4, kNewRangeColour,
            QStringLiteral("new range"));

  painter.setPen(palette().color(QPalette::WindowText));
  const int axis = height() - 4;
  painter.drawText(QPointF(bars.left(), axis), Number(low + margin));
  const QString high_text = Number(high - margin);
  painter.drawText(QPointF(bars.right() - metrics.horizontalAdvance(high_text), axis), high_text);
}

// --- the panel ----------------------------------------------------------------

AnalysisPanel::AnalysisPanel(QWidget* parent) : QWidget(parent) {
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
  grid->addWidget(problem_, 0, 0, 3, 2);
  grid->setRowStretch(0, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
}

void AnalysisPanel::ShowProblem(const QString& text) {
  quick_look_->SetImage(QImage());
  histogram_->Clear();
  summary_->clear();
  for (QWidget* part : {static_cast<QWidget*>(quick_look_), static_cast<QWidget*>(histogram_),
                        static_cast<QWidget*>(legend_), static_cast<QWidget*>(summary_)})
    part->hide();
  problem_->setText(text);
  problem_->show();
}

void AnalysisPanel::Show(const InputAnalysis& analysis, const TScalingPlan* plan) {
  const auto& look = analysis.look();
  const QString path = QString::fromStdString(analysis.path());
  if (look && !look->error.empty()) {
    ShowProblem(path + QStringLiteral(": ") + QString::fromStdString(look->error));
    return;
  }
  problem_->hide();
  for (QWidget* part : {static_cast<QWidget*>(quick_look_), static_cast<QWidget*>(histogram_),
                        static_cast<QWidget*>(legend_), static_cast<QWidget*>(summary_)})
    part->show();
  if (!look) {
    quick_look_->SetImage(QImage());
    histogram_->Clear();
    summary_->setText(QStringLiteral("Reading %1 ...").arg(path));
    return;
  }
  quick_look_->SetImage(ColouredLook(look->look, look->current, plan));
  QString reduced;
  if (look->look.step > 1)
    reduced = QStringLiteral(" (quick-look: one pixel in %1 along each side)").arg(look->look.step);

  const auto& counts = analysis.counts();
  if (!counts) {
    histogram_->SetData(SampleHistogram(look->look), look->current, plan);
    summary_->setText(QStringLiteral("Counting the pixels ...") + reduced);
  } else if (!counts->error.empty()) {
    ShowProblem(path + QStringLiteral(": ") + QString::fromStdString(counts->error));
  } else {
    histogram_->SetData(counts->histogram, look->current, plan);
    summary_->setText(StatisticsText(Statistics(look->current, counts->histogram)) + reduced);
  }
}

}  // namespace pentrel
