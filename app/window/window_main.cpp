#include "app/window/window_main.h"

#include <QApplication>
#include <optional>
#include <string>

#include "app/window/display.h"
#include "app/window/main_window.h"

// One argument names the image to open in the input box; Qt is shown none
// of the arguments.
extern "C" __attribute__((visibility("default"))) int PentrelWindowMain(int argc, char** argv) {
  const std::optional<std::string> initial_input =
      argc == 2 ? std::optional<std::string>(argv[1]) : std::nullopt;
  int window_argc = argc > 0 ? 1 : 0;
  const auto app = pentrel::StartApplication(window_argc, argv);
  if (!app) return 1;  // no display; already said so
  pentrel::MainWindow window(QCoreApplication::applicationFilePath().toStdString(), initial_input);
  window.show();
  return app->exec();
}
