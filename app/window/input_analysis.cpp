#include "app/window/input_analysis.h"

#include <QtConcurrent/QtConcurrentRun>
#include <exception>

namespace pentrel {

namespace {

// Attaches an image component of the job's own to `path` and runs `read` on it; an error
// ends up in the result's `error`.
template <class Result, class Read>
Result ReadImage(const std::string& path, Read read) {
  Result result;
  try {
    SilentMessages silent;
    TIdaImg image(silent);
    image.SetFileName(path);
    read(image, result);
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  return result;
}

}  // namespace

InputAnalysis::InputAnalysis(QObject* parent) : QObject(parent) {
  connect(&look_watcher_, &QFutureWatcherBase::finished, this, &InputAnalysis::OnLookFinished);
  connect(&counts_watcher_, &QFutureWatcherBase::finished, this, &InputAnalysis::OnCountsFinished);
}

void InputAnalysis::Request(const std::string& path) {
  Clear();
  path_ = path;
  busy_ = true;
  const int request = request_;
  look_watcher_.setFuture(QtConcurrent::run([path, request] {
    return Numbered<Look>{request, ReadImage<Look>(path, [](TIdaImg& image, Look& look) {
                            look.current = image.Current();
                            look.look = ReadQuickLook(image, kQuickLookSide);
                          })};
  }));
}

void InputAnalysis::Clear() {
  ++request_;
  path_.clear();
  look_.reset();
  counts_.reset();
  busy_ = false;
}

// The histogram is read once the reduced copy is shown, so that the two
// reads do not compete for the file.
void InputAnalysis::OnLookFinished() {
  Numbered<Look> done = look_watcher_.result();
  if (done.request != request_) return;
  look_ = std::move(done.result);
  const bool failed = !look_->error.empty();
  if (!failed) {
    const std::string path = path_;
    const int request = request_;
    counts_watcher_.setFuture(QtConcurrent::run([path, request] {
      return Numbered<Counts>{request, ReadImage<Counts>(path, [](TIdaImg& image, Counts& counts) {
                                counts.histogram = ReadHistogram(image);
                              })};
    }));
  } else {
    busy_ = false;
  }
  emit LookReady();
  if (!busy_) emit Settled();
}

void InputAnalysis::OnCountsFinished() {
  Numbered<Counts> done = counts_watcher_.result();
  if (done.request != request_) return;
  counts_ = std::move(done.result);
  busy_ = false;
  emit CountsReady();
  emit Settled();
}

}  // namespace pentrel
