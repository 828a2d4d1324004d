// The input image as the analysis panel needs it, read off the interface
// thread: first a reduced copy to show (quick, whatever the image's size),
// then the histogram of every pixel, from which the plan of any scaling
// follows. A newer request replaces an older one: what an older request
// still delivers is dropped.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <optional>
#include <string>

#include "pentrel/analysis/analysis.h"

namespace pentrel {

class InputAnalysis : public QObject {
  Q_OBJECT

 public:
  // The reduced copy of an image and the header it was read with (type
  // defaults applied), or why it could not be read.
  struct Look {
    std::string error;
    TIdaHeader current;
    TQuickLook look;
  };
  // The pixel counts of every raw value, or why they could not be read.
  struct Counts {
    std::string error;
    TRawHistogram histogram{};
  };

  // The longest side of the reduced copy.
  static constexpr int kQuickLookSide = 1024;

  explicit InputAnalysis(QObject* parent = nullptr);

  // Starts reading the image at `path`; what an earlier request still had
  // to deliver is dropped.
  void Request(const std::string& path);
  // Forgets the image and drops what earlier requests still deliver.
  void Clear();

  const std::string& path() const { return path_; }
  const std::optional<Look>& look() const { return look_; }
  const std::optional<Counts>& counts() const { return counts_; }
  // A request whose results are not all in.
  bool Busy() const { return busy_; }

 signals:
  void LookReady();
  void CountsReady();
  // The current request's results are all in (Busy is false).
  void Settled();

 private:
  void OnLookFinished();
  void OnCountsFinished();

  // Results carry the number of the request they belong to.
  template <class Result>
  struct Numbered {
    int request = 0;
    Result result;
  };

  QFutureWatcher<Numbered<Look>> look_watcher_;
  QFutureWatcher<Numbered<Counts>> counts_watcher_;
  int request_ = 0;
  std::string path_;
  std::optional<Look> look_;
  std::optional<Counts> counts_;
  bool busy_ = false;
};

}  // namespace pentrel
