#include "app/window/window_main.h"

#include <QApplication>

#include "app/window/display.h"
#include "app/window/main_window.h"

extern "C" __attribute__((visibility("default"))) int PentrelWindowMain(int argc, char** argv) {
  // The window takes no arguments, so Qt is not shown them either.
  int window_argc = argc > 0 ? 1 : 0;
  const auto app = pentrel::StartApplication(window_argc, argv);
  if (!app) return 1;  // no display; already said so
  pentrel::MainWindow window(QCoreApplication::applicationFilePath().toStdString());
  window.show();
  return app->exec();
}
