// The panel's end-to-end figures and the reference poller's matching ones.
#include "bench/PanelFigures.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "bench/BenchSupport.h"
#include "tools/devsim/DevSim.h"
#include "device/DeviceLink.h"
#include "protocol/DeviceStatus.h"
#include "panel/window/MainWindow.h"
#include "bench/ReferenceLoop.h"
#include "tests/support/SettingsWriter.h"
#include "panel/rows/Shape.h"
#include "tests/support/Wait.h"

// Measures the panel window and a reference poller in the same two ways: exchange rate with CPU
// cost, and delay from a device change to its notice. Rate runs warm up, then compare counters
// from before and after an interval. Latency runs share ChangeProbe, which makes one change at a
// time and waits for the observer to stamp it. In panel runs the calling thread must keep the Qt
// event loop going, so the changes come from a second thread; this override reports each finished
// paint, which ends a sample.
bool BenchApp::notify(QObject* receiver, QEvent* event) {
  const QEvent::Type type = event->type();  // the event may be gone afterwards
  const bool handled = QApplication::notify(receiver, event);
  if (AfterEvent && type == QEvent::Paint)
    AfterEvent(receiver, event);
  return handled;
}

namespace {

// Counts the events the UI thread handles, and those of them that are the
// workers' notices to their links.
class EventCounter : public QObject {
public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (Counting) {
      ++All;
      if (event->type() >= QEvent::User && qobject_cast<DeviceLink*>(watched))
        ++Notifications;
    }
    // Returning false lets the event go on to its receiver; the filter only counts.
    return false;
  }
  bool Counting = false;
  uint64_t All = 0;
  uint64_t Notifications = 0;
};

// A window whose tone and error box do nothing, on a settings file that ticks one
// row per address.
struct BenchPanel {
  QTemporaryDir Dir;
  std::unique_ptr<MainWindow> Window;

  explicit BenchPanel(const std::vector<std::string>& addresses) {
    const QString path = Dir.filePath(QStringLiteral("panel.ini"));
    // The settings file is written before the window is given its path, and the tone and error box
    // are replaced before the window is shown.
    writeSettingsFile(path, linkedRows(addresses));
    Window = std::make_unique<MainWindow>(path);
    Window->setTonePlayer([](uint16_t, uint32_t) {});
    Window->settings().setErrorBox([](const QString&) {});
    Window->show();
  }
  // The window goes before Dir removes the folder that holds its settings file.
  ~BenchPanel() { Window.reset(); }

  DeviceLink& Link(int r) { return Window->row(r).link(); }

  bool WaitConnected(int rows) {
    return WaitUntil(
        [&] {
          // One row that is not linked fails the check, so the rows must be linked at the same
          // moment, not merely each at some time.
          for (int r = 0; r < rows; ++r)
            if (Link(r).state() != DeviceLink::State::Linked)
              return false;
          return true;
        },
        10000);
  }
};

void RunEventLoopFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  // exec sleeps while no event is due, so the wait itself adds next to nothing to the CPU figures.
  loop.exec();
}

void PauseMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

constexpr int WarmUpMs = 700;

}  // namespace

RateResult MeasurePanelRate(const std::vector<std::string>& addresses, int measureMs,
                            const DevSimProcesses& devices,
                            const std::function<bool(MainWindow&)>& arrange) {
  RateResult result;
  BenchPanel panel(addresses);
  const int rows = int(addresses.size());
  if (!panel.WaitConnected(rows) || (arrange && !arrange(*panel.Window)))
    return result;

  // The window shows no rate; the figure listens to the links' rate and status
  // signals. The connections end with `listening`, before the window goes.
  std::vector<double> rates;
  // Keeps the warm-up out of the figures. The slots run in the thread of `listening`, which is
  // this one, so the plain variables need no lock.
  bool recording = false;
  uint64_t statusCalls = 0;
  QObject listening;
  for (int r = 0; r < rows; ++r) {
    DeviceLink* link = &panel.Link(r);
    QObject::connect(link, &DeviceLink::rateMeasured, &listening, [&](int rate) {
      if (recording)
        rates.push_back(rate);
    });
    QObject::connect(link, &DeviceLink::statusChanged, &listening, [&] {
      if (recording)
        ++statusCalls;
    });
  }
  EventCounter counter;
  qApp->installEventFilter(&counter);
  RunEventLoopFor(WarmUpMs);

  const int64_t t0 = NowNs();
  const double cpu0 = ProcessCpuSeconds();
  const double ui0 = ThreadCpuSeconds();
  const double dev0 = devices.CpuSeconds();
  recording = counter.Counting = true;
  RunEventLoopFor(measureMs);
  recording = counter.Counting = false;
  // The clock is read ahead of the CPU counters, because devices.CpuSeconds opens a /proc file per
  // device and would stretch the interval.
  const double seconds = NsToMs(NowNs() - t0) / 1000;
  const double cpu = ProcessCpuSeconds() - cpu0;
  // CPU milliseconds per second of wall time: 0.25 s of CPU over 5 s gives 50.
  result.UiCpuMsPerSec = (ThreadCpuSeconds() - ui0) * 1000 / seconds;
  const double dev = devices.CpuSeconds() - dev0;
  qApp->removeEventFilter(&counter);

  double sum = 0;
  for (double r : rates)
    sum += r;
  result.RatePerDevice = rates.empty() ? 0 : sum / double(rates.size());
  // Exchanges are derived from the mean reported rate, not counted: 500 per second on 10 devices
  // for 5 s is 25000. With 0.5 s of CPU that makes 20 us per exchange.
  const double exchanges = result.RatePerDevice * double(rows) * seconds;
  // Without a rate signal in the interval the count is 0, and the costs per exchange are left
  // unset.
  if (exchanges > 0) {
    result.CpuUsPerExchange = cpu * 1e6 / exchanges;
    result.DeviceCpuUsPerExchange = dev * 1e6 / exchanges;
  }
  result.StatusEventsPerSec = double(statusCalls) / seconds;
  result.NotifyEventsPerSec = double(counter.Notifications) / seconds;
  result.UiEventsPerSec = double(counter.All) / seconds;
  return result;
}

RateResult MeasureReferenceRate(const std::vector<std::string>& addresses, int measureMs,
                                bool lowSlack, const DevSimProcesses& devices, bool panelOptions) {
  RateResult result;
  ReferenceLoop loop(addresses, lowSlack, panelOptions);
  if (!loop.Start())
    return result;
  PauseMs(WarmUpMs);
  const int64_t t0 = NowNs();
  const uint64_t e0 = loop.Exchanges();
  const double cpu0 = ProcessCpuSeconds();
  const double dev0 = devices.CpuSeconds();
  PauseMs(measureMs);
  const double seconds = NsToMs(NowNs() - t0) / 1000;
  // The reference counts its own exchanges, so this is a true count; subtracting e0 drops those of
  // the warm-up.
  const double exchanges = double(loop.Exchanges() - e0);
  const double cpu = ProcessCpuSeconds() - cpu0;
  const double dev = devices.CpuSeconds() - dev0;
  loop.Stop();
  result.RatePerDevice = exchanges / double(addresses.size()) / seconds;
  if (exchanges > 0) {
    result.CpuUsPerExchange = cpu * 1e6 / exchanges;
    result.DeviceCpuUsPerExchange = dev * 1e6 / exchanges;
  }
  return result;
}

namespace {

// One change at a time: the changer thread toggles a device's fan alarm and waits
// until the observer has seen it (status shown and repaint, or the reference's notice).
class ChangeProbe {
public:
  // Index of the device whose change is under way; -1 between samples, so that observers ignore
  // what arrives then.
  std::atomic<int> Row{-1};
  // In both stamps 0 means not seen yet in this sample.
  std::atomic<int64_t> NoticeNs{0};
  std::atomic<int64_t> PaintNs{0};

  // Observer side.
  void Notice() {
    int64_t expected = 0;
    // Swapping only from 0 keeps the first notice; later ones in the same sample do not move the
    // stamp.
    NoticeNs.compare_exchange_strong(expected, NowNs());
    if (!m_wantPaint)
      Wake();
  }
  void Painted() {
    int64_t expected = 0;
    // A paint ahead of the notice cannot show the new status, so it is not stamped.
    if (NoticeNs.load() != 0 && PaintNs.compare_exchange_strong(expected, NowNs()))
      Wake();
  }

  // Changer side: samples changes over the devices in turn, 2..12 ms apart.
  LatencyResult Run(const std::vector<DevSim*>& devices, int samples, bool wantPaint) {
    // Set before Row is first stored. Observers call Notice only after reading a matching Row, and
    // that atomic makes this plain bool visible to them.
    m_wantPaint = wantPaint;
    LatencyResult result;
    // The fixed seed repeats the same gaps in each run, so the panel and the reference are sampled
    // alike.
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> gapUs(2000, 12000);
    for (int i = 0; i < samples; ++i) {
      const int r = i % int(devices.size());
      std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
      // The stamps are cleared while Row is still -1; clearing them after Row is set could wipe
      // out a fresh notice.
      NoticeNs = 0;
      PaintNs = 0;
      Row = r;
      const int64_t t0 = NowNs();
      // Toggling makes each sample a real change: a device's alarm goes on in one of its turns and
      // off in the next.
      devices[size_t(r)]->update([](DevSimState& s) { s.flags ^= StatusFlag::FanAlarm; });
      std::unique_lock lock(m_mutex);
      // The predicate is tested before sleeping, so a change seen before this wait began is not
      // missed.
      const bool seen = m_seen.wait_for(lock, std::chrono::seconds(2), [&] {
        return wantPaint ? PaintNs.load() != 0 : NoticeNs.load() != 0;
      });
      lock.unlock();
      Row = -1;
      // A change not seen within two seconds is dropped, so the lists can hold fewer values than
      // `samples`.
      if (!seen)
        continue;
      // Both delays count from t0: a notice after 3 ms and a paint after 5 ms are stored as 3 and
      // 5.
      result.StatusMs.push_back(NsToMs(NoticeNs - t0));
      if (wantPaint)
        result.PaintMs.push_back(NsToMs(PaintNs - t0));
    }
    return result;
  }

private:
  void Wake() {
    // The stamp is stored before this lock is taken, so the notification cannot fall between the
    // waiter's test and its sleep.
    std::lock_guard lock(m_mutex);
    m_seen.notify_all();
  }
  bool m_wantPaint = false;
  std::mutex m_mutex;
  std::condition_variable m_seen;
};

// Keeps the order, so that row r of the panel, or device r of the reference, is devices[r].
std::vector<std::string> AddressesOf(const std::vector<DevSim*>& devices) {
  std::vector<std::string> out;
  for (DevSim* d : devices)
    out.push_back(d->address());
  return out;
}

}  // namespace

LatencyResult MeasurePanelLatency(const std::vector<DevSim*>& devices, int samples) {
  LatencyResult result;
  BenchPanel panel(AddressesOf(devices));
  const int rows = int(devices.size());
  if (!panel.WaitConnected(rows))
    return result;
  ChangeProbe probe;
  // Connected after the window's own handler, so the status has been shown when
  // this runs. The connections end with `listening`, before the window goes.
  QObject listening;
  for (int r = 0; r < rows; ++r)
    QObject::connect(&panel.Link(r), &DeviceLink::statusChanged, &listening, [&probe, r] {
      if (probe.Row == r)
        probe.Notice();
    });
  // The cast holds only if the program created its application object as a BenchApp.
  auto* app = static_cast<BenchApp*>(qApp);
  MainWindow& window = *panel.Window;
  app->AfterEvent = [&](QObject* receiver, QEvent*) {
    // Row is read once, since the changer may reset it to -1 between the test and the row lookup.
    const int r = probe.Row;
    if (r >= 0 && receiver == window.row(r).fan())
      probe.Painted();
  };
  RunEventLoopFor(WarmUpMs);

  std::atomic<bool> done{false};
  std::thread changer([&] {
    result = probe.Run(devices, samples, true);
    done = true;
  });
  RunEventLoopUntil([&] { return done.load(); });
  // Joining also makes the changer's write to `result` visible here.
  changer.join();
  // The hook refers to locals of this function, so it must not outlast them.
  app->AfterEvent = nullptr;
  return result;
}

LatencyResult MeasureReferenceLatency(const std::vector<DevSim*>& devices, int samples,
                                      bool lowSlack) {
  ChangeProbe probe;
  ReferenceLoop loop(AddressesOf(devices), lowSlack);
  // Set before Start, so the callback is in place when polling begins. Run can block this thread,
  // as no window needs its event loop.
  loop.OnChange = [&](int device, const uint8_t*) {
    if (probe.Row == device)
      probe.Notice();
  };
  if (!loop.Start())
    return {};
  PauseMs(WarmUpMs);
  LatencyResult result = probe.Run(devices, samples, false);
  loop.Stop();
  return result;
}
