#include "app/window/display.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <string>

namespace pentrel {

namespace {

void SayNoDisplay() {
  std::fputs(kNoDisplayLine, stderr);
  std::fputc('\n', stderr);
}

bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

std::mutex kept_mutex;
std::string kept_messages;

// Qt's messages while its platform starts. A fatal one means no platform
// could be started, after which Qt would abort: the program ends here
// instead, without unwinding the half-built application.
void KeepOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    SayNoDisplay();
    std::_Exit(1);
  }
  const std::lock_guard lock(kept_mutex);
  kept_messages += qFormatLogMessage(type, context, text).toStdString() + '\n';
}

}  // namespace

std::unique_ptr<QApplication> StartApplication(int& argc, char** argv) {
  if (!DisplayNamed()) {
    SayNoDisplay();
    return nullptr;
  }
  const QtMessageHandler previous = qInstallMessageHandler(KeepOrEnd);
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  const std::lock_guard lock(kept_mutex);
  std::fputs(kept_messages.c_str(), stderr);
  kept_messages.clear();
  return app;
}

}  // namespace pentrel
