// Helper of the settings integrity test: a window on the given settings file that
// saves its settings over and over, alternating between the two sets of
// SettingsStates.h, so that the test can kill it at any point of a save. Prints
// "saved" after each save. With a count it stops after that many saves.
// Usage: qsw-settings-saver <settings file> [count]
#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "SettingsStates.h"
#include "panel/window/MainWindow.h"
#include "net/TcpConnection.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qsw-settings-saver <settings file> [count]\n");
    return 2;
  }
  const long count = argc > 2 ? std::atol(argv[2]) : -1;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ignoreSigpipe();
  int result = 0;
  {
    MainWindow mainWindow(QString::fromLocal8Bit(argv[1]));
    mainWindow.setTonePlayer(nullptr);
    mainWindow.settings().setErrorBox([&](const QString& text) {
      std::fprintf(stderr, "qsw-settings-saver: %s\n", qPrintable(text));
      result = 1;
    });
    // The event loop never runs, so no tick starts a connection.
    for (long i = 0; (count < 0 || i < count) && result == 0; ++i) {
      ApplySettingsState(mainWindow, int(i % 2 == 0));
      mainWindow.settings().save();
      std::printf("saved\n");
      std::fflush(stdout);
    }
    mainWindow.settings().setErrorBox(nullptr);  // the save of the destroy handler is not counted
  }
  return result;
}
