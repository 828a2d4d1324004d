/*
 * Runs a two-stage job: the work on a pool thread, then the function it returns on this object's
 * thread.
 */
#include "app/window/input_analysis.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace pentrel {

InputAnalysis::InputAnalysis(const InputReading& reading, QObject* parent)
    : QObject(parent), reading_(reading) {}

void InputAnalysis::Run(std::function<std::function<void()>()> work) {
  using Done = std::function<void()>;
  // As a child, the watcher dies with this object, so the second stage never runs, though work
  // already started continues.
  auto* watcher = new QFutureWatcher<Done>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [watcher] {
    const Done done = watcher->result();
    watcher->deleteLater();
    done();
  });
  // Set after connecting, so a quick finish is not missed.
  watcher->setFuture(QtConcurrent::run(std::move(work)));
}

void InputAnalysis::Signal(ReadingEvent event) {
  switch (event) {
    case ReadingEvent::kLookReady: emit LookReady(); break;
    case ReadingEvent::kCountsReady: emit CountsReady(); break;
    case ReadingEvent::kSettled: emit Settled(); break;
  }
}

}  // namespace pentrel
