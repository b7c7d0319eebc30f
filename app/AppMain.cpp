// Start-up and shutdown order: the socket layer first, then the notification
// channel, then the window with its connections; the event loop; then the window
// (which stops every worker), the notification channel and the socket layer, in
// reverse. A termination signal closes the window the way the operator would, so
// the settings are saved and every worker is stopped.
#include "AppMain.h"

#include <csignal>
#include <memory>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include "SockUtils.h"
#include "UnitMain.h"
#include "UnitThread.h"

namespace {

const char* const AppTitle = "VEMLORA QSW 2x1 v1.52";

int SignalPipe[2] = {-1, -1};

void OnTerminateSignal(int) {
  const char byte = 1;
  // Only async-signal-safe work here; the event loop does the rest.
  [[maybe_unused]] ssize_t n = ::write(SignalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP close the main window through the event loop.
std::unique_ptr<QSocketNotifier> WatchTerminateSignals(QWidget* window) {
  if (::pipe(SignalPipe) != 0)
    return nullptr;
  auto notifier = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, window, [window] {
    char byte;
    [[maybe_unused]] ssize_t n = ::read(SignalPipe[0], &byte, 1);
    window->close();
  });
  struct sigaction action {};
  action.sa_handler = OnTerminateSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    sigaction(sig, &action, nullptr);
  return notifier;
}

void StopWatchingSignals() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    std::signal(sig, SIG_DFL);
  for (int& fd : SignalPipe) {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }
}

}  // namespace

int RunApp(int argc, char** argv) {
  QApplication app(argc, argv);
  SockStartup();
  CreateNotifyWindow();  // on this thread, whose event loop dispatches the workers' notices

  // The title names the program to the desktop. No display name is set, since
  // that would be appended to the window's caption.
  QCoreApplication::setApplicationName(QString::fromUtf8(AppTitle));
  QGuiApplication::setDesktopFileName(QStringLiteral("QSW2x1"));
  SetupPanelStyle();

  {
    // FormCreate runs in here: ten connections (each takes NotifyWnd), settings.
    auto formMain = std::make_unique<TFormMain>();
    auto signalWatch = WatchTerminateSignals(formMain.get());
    formMain->show();
    app.exec();

    // No notification reaches the window from here on; the stopping workers'
    // last notices are dropped.
    NotifyWnd->Close();
    signalWatch.reset();
    StopWatchingSignals();
    // Hides the window, saves the settings and stops the workers in row order.
    formMain.reset();
  }

  DestroyNotifyWindow();
  SockCleanup();
  return 0;
}
