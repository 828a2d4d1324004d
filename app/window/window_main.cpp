#include "app/window/window_main.h"

#include <QApplication>
#include <QLineEdit>

#include "app/settings/settings.h"
#include "app/window/display.h"
#include "app/window/unit1.h"

extern "C" __attribute__((visibility("default"))) int PentrelWindowMain(int argc, char** argv) {
  // Qt is shown no arguments: the one the window takes is an image path.
  int window_argc = argc > 0 ? 1 : 0;
  const auto app = pentrel::StartApplication(window_argc, argv);
  if (!app) return 1;  // no display; already said so
  pentrel::TForm1 Form1(pentrel::PrepareUserSettings(QCoreApplication::applicationFilePath().toStdString()));
  // An image given to the program, as "Open with" does, replaces the input
  // box of the last run.
  if (argc > 1) Form1.Edit1->setText(QString::fromLocal8Bit(argv[1]));
  Form1.show();
  return app->exec();
}
