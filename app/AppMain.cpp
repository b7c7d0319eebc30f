// Start-up and shutdown order: the socket layer first, then the notice channel,
// then the window with its links; the event loop; then the window (which stops
// every worker) and the notice channel, in reverse. A termination signal closes
// the window the way the operator would, so
// the settings are saved and every worker is stopped.
#include "AppMain.h"

#include <csignal>
#include <memory>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include "SockUtils.h"
#include "MainWindow.h"
#include "NoticeChannel.h"
#include "Version.h"

namespace {

const char* const AppTitle = "VEMLORA QSW 2x1 v" QSW_VERSION;

int signalPipe[2] = {-1, -1};

void onTerminateSignal(int) {
  const char byte = 1;
  // Only async-signal-safe work here; the event loop does the rest.
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP close the main window through the event loop.
std::unique_ptr<QSocketNotifier> watchTerminateSignals(QWidget* window) {
  if (::pipe(signalPipe) != 0)
    return nullptr;
  auto notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, window, [window] {
    char byte;
    [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &byte, 1);
    window->close();
  });
  struct sigaction action {};
  action.sa_handler = onTerminateSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    sigaction(sig, &action, nullptr);
  return notifier;
}

void stopWatchingSignals() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    std::signal(sig, SIG_DFL);
  for (int& fd : signalPipe) {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }
}

}  // namespace

int runApp(int argc, char** argv) {
  QApplication app(argc, argv);
  ignoreSigpipe();
  // On this thread, whose event loop hands the workers' notices to the links.
  NoticeChannel channel;

  // The title names the program to the desktop. No display name is set, since
  // that would be appended to the window's caption.
  QCoreApplication::setApplicationName(QString::fromUtf8(AppTitle));
  QGuiApplication::setDesktopFileName(QStringLiteral("QSW2x1"));
  setupPanelStyle();

  {
    // Ten links on the channel, settings read.
    auto window = std::make_unique<MainWindow>(channel);
    auto signalWatch = watchTerminateSignals(window.get());
    window->show();
    app.exec();

    // No notice reaches the window from here on; the stopping workers' last
    // notices are dropped.
    channel.close();
    signalWatch.reset();
    stopWatchingSignals();
    // Hides the window, saves the settings and stops the workers in row order.
    window.reset();
  }
  return 0;
}
