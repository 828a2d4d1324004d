// The analysis panel below the window's controls: a quick-look of the input
// image, the histogram of its physical values with the current and the new
// representable range, a legend, and the input's statistics.
#pragma once

#include <QImage>
#include <QWidget>
#include <optional>

#include "app/presenter/window_presenter.h"
#include "pentrel/analysis/analysis.h"

class QLabel;

namespace pentrel {

// The reduced copy in its colours, fitted to the view with its proportions
// kept; each pixel of the copy stays a sharp block when enlarged.
class QuickLookView : public QWidget {
 public:
  explicit QuickLookView(QWidget* parent = nullptr);
  void SetImage(QImage image);
  // The copy, one pixel per pixel read.
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

// Pixel counts over physical value, one bar per valid raw value. Below the
// bars, brackets mark the current representable range and the new one; bars
// of values the new scaling turns missing are drawn in the quick-look's
// colour for them.
class HistogramView : public QWidget {
 public:
  explicit HistogramView(QWidget* parent = nullptr);
  // Nothing to draw.
  void Clear();
  void SetData(const HistogramData& histogram);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<HistogramData> data_;
};

class AnalysisPanel : public QWidget {
 public:
  explicit AnalysisPanel(QWidget* parent = nullptr);

  // Shows `content`: its problem alone, when there is one.
  void Show(const PanelContent& content);
  // Says in the panel's own area what is wrong with the input, in place of
  // the image and its histogram.
  void ShowProblem(const QString& text);

  const QuickLookView* quick_look() const { return quick_look_; }
  HistogramView* histogram() const { return histogram_; }
  const QLabel* summary() const { return summary_; }
  const QLabel* problem() const { return problem_; }

 private:
  QuickLookView* quick_look_;
  HistogramView* histogram_;
  QLabel* legend_;
  QLabel* summary_;
  QLabel* problem_;
};

}  // namespace pentrel
