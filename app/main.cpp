// The program entry. Exactly four arguments (input, output, slope, intercept)
// run a batch conversion without any window or display; any other count
// starts the window and the arguments are ignored.
#include <QApplication>
#include <iostream>

#include "app/conversion/conversion.h"
#include "app/window/display.h"
#include "app/window/unit1.h"

int main(int argc, char* argv[]) {
  if (argc == 5) return pentrel::RunBatch({argv[1], argv[2], argv[3], argv[4]}, std::cerr);

  // The window takes no arguments, so Qt is not shown them either.
  int window_argc = 1;
  const auto app = pentrel::StartApplication(window_argc, argv);
  if (!app) return 1;  // no display; already said so
  pentrel::TForm1 Form1(QCoreApplication::applicationFilePath().toStdString());
  Form1.show();
  return app->exec();
}
