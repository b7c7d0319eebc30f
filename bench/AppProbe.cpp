// The program itself (runApp) with a probe attached at application start. The probe
// notes when the main window has first been painted, waits until every ticked row
// is connected (or, for unreachable devices, until every row's worker runs), then
// closes the window as the operator would and notes the time. Reported on stdout:
// shown_ns, ready, close_ns (CLOCK_MONOTONIC) and peak_mib (peak resident set).
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "app/AppMain.h"
#include "panel/window/MainWindow.h"

namespace {

int64_t Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double PeakMiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

int64_t ShownNs = 0;
int64_t CloseNs = 0;
bool Ready = false;

class PaintProbe : public QObject {
public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!m_seenPaint && event->type() == QEvent::Paint) {
      if (auto* window = qobject_cast<MainWindow*>(watched)) {
        m_seenPaint = true;
        // Noted once the whole window has been painted and handed to the screen.
        QTimer::singleShot(0, this, [this, window] {
          ShownNs = Now();
          Watch(window);
        });
      }
    }
    return false;
  }

private:
  void Watch(MainWindow* window) {
    const int rows = std::atoi(std::getenv("QSW_PROBE_ROWS") ? std::getenv("QSW_PROBE_ROWS") : "0");
    const bool connected =
        std::strcmp(std::getenv("QSW_PROBE_WAIT") ? std::getenv("QSW_PROBE_WAIT") : "",
                    "connected") == 0;
    auto* timer = new QTimer(this);
    const int64_t giveUp = Now() + 10'000'000'000;
    connect(timer, &QTimer::timeout, this, [=, this] {
      bool all = true;
      for (int r = 0; r < rows; ++r) {
        const DeviceLink& link = window->row(r).link();
        all = all && (connected ? link.state() == DeviceLink::State::Linked
                                : link.state() != DeviceLink::State::Unconnected);
      }
      if (!all && Now() < giveUp)
        return;
      timer->stop();
      Ready = all;
      // Hold a while in the steady state, then close like the operator.
      QTimer::singleShot(connected ? 500 : 150, window, [window] {
        CloseNs = Now();
        window->close();
      });
    });
    timer->start(rows ? 10 : 0);
  }
  bool m_seenPaint = false;
};

void InstallProbe() { qApp->installEventFilter(new PaintProbe); }
Q_COREAPP_STARTUP_FUNCTION(InstallProbe)

}  // namespace

int main(int argc, char** argv) {
  const int rc = runApp(argc, argv);
  std::printf("shown_ns %lld\nready %d\nclose_ns %lld\npeak_mib %.1f\n", (long long)ShownNs,
              Ready ? 1 : 0, (long long)CloseNs, PeakMiB());
  return rc;
}
