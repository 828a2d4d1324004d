#include "app/window/window_main.h"

#include <QApplication>
#include <optional>
#include <string>

#include "app/settings/settings.h"
#include "app/window/display.h"
#include "app/window/main_window.h"

// The first argument names the image to open in the input box; the command
// line has made it absolute already, so that the settings file keeps a path
// that holds from any folder. Qt is shown none of the arguments.
extern "C" __attribute__((visibility("default"))) int PentrelWindowMain(int argc, char** argv) {
  std::optional<std::string> initial_input;
  if (argc > 1 && argv[1][0] != '\0') initial_input = argv[1];
  int window_argc = argc > 0 ? 1 : 0;
  const auto app = pentrel::StartApplication(window_argc, argv);
  if (!app) return 1;  // no display; already said so
  pentrel::MainWindow window(
      pentrel::PrepareUserSettings(QCoreApplication::applicationFilePath().toStdString()),
      initial_input);
  window.show();
  return app->exec();
}
