// The reading of the input image for the analysis panel, as the Qt window
// runs it: each part off the interface thread with QtConcurrent, its result
// delivered through the event loop. What was read is the presenter's
// (InputReading); this object shows it and signals what has arrived.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>

#include "app/presenter/window_presenter.h"

namespace pentrel {

class InputAnalysis : public QObject {
  Q_OBJECT

 public:
  using Look = InputReading::Look;
  using Counts = InputReading::Counts;

  explicit InputAnalysis(const InputReading& reading, QObject* parent = nullptr);

  // Runs `work` on Qt's thread pool and the function it returns here, once
  // the event loop delivers the result; dropped when this object goes first.
  void Run(std::function<std::function<void()>()> work);
  // Emits the signal of `event`.
  void Signal(ReadingEvent event);

  const std::string& path() const { return reading_.path; }
  const std::optional<Look>& look() const { return reading_.look; }
  const std::optional<Counts>& counts() const { return reading_.counts; }
  // A request whose results are not all in.
  bool Busy() const { return reading_.busy; }

 signals:
  void LookReady();
  void CountsReady();
  // The current request's results are all in (Busy is false).
  void Settled();

 private:
  const InputReading& reading_;
};

}  // namespace pentrel
