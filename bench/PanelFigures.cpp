// The panel's end-to-end figures and the reference poller's matching ones.
#include "PanelFigures.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "BenchSupport.h"
#include "DevSim.h"
#include "ReferenceLoop.h"
#include "Shape.h"
#include "MainWindow.h"
#include "DeviceLink.h"

bool TBenchApp::notify(QObject* receiver, QEvent* event) {
  const QEvent::Type type = event->type();  // the event may be gone afterwards
  const bool handled = QApplication::notify(receiver, event);
  if (AfterEvent && type == QEvent::Paint) AfterEvent(receiver, event);
  return handled;
}

namespace {

// Counts the events the UI thread handles, and those of them that are notifications.
class TEventCounter : public QObject {
public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (Counting) {
      ++All;
      if (watched == NotifyWnd && event->type() >= QEvent::User) ++Notifications;
    }
    return false;
  }
  bool Counting = false;
  uint64_t All = 0;
  uint64_t Notifications = 0;
};

// A window whose tone and error box do nothing, on a settings file that ticks one
// row per address.
struct TPanel {
  QTemporaryDir Dir;
  std::unique_ptr<MainWindow> Form;

  explicit TPanel(const std::vector<std::string>& addresses) {
    const QString path = Dir.filePath(QStringLiteral("panel.ini"));
    WriteRowSettings(path.toStdString(), addresses);
    Form = std::make_unique<MainWindow>(path);
    Form->ToneFunc = [](uint16_t, uint32_t) {};
    Form->ErrorBox = [](const QString&) {};
    Form->show();
  }
  ~TPanel() { Form.reset(); }

  bool WaitConnected(size_t rows) {
    return WaitWithEvents(
        [&] {
          for (size_t r = 0; r < rows; ++r)
            if (!Form->row(r).link->isConnected() || Form->row(r).link->FStatusCount == 0)
              return false;
          return true;
        },
        10000);
  }
};

void RunEventLoopFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The event loop as the program runs it, until the condition holds.
void RunEventLoopUntil(const std::function<bool()>& condition) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (condition()) loop.quit();
  });
  check.start(20);
  loop.exec();
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

constexpr int WarmUpMs = 700;

}  // namespace

TRateResult MeasurePanelRate(const std::vector<std::string>& addresses, int measureMs,
                             const TDevSimProcesses& devices) {
  TRateResult result;
  TPanel panel(addresses);
  const size_t rows = addresses.size();
  if (!panel.WaitConnected(rows)) return result;

  // The panel leaves OnRate unassigned; the figure borrows it.
  std::vector<double> rates;
  bool recording = false;
  uint64_t statusCalls = 0;
  for (size_t r = 0; r < rows; ++r) {
    DeviceLink& d = *panel.Form->row(r).link;
    d.OnRate = [&](DeviceLink*, int32_t rate) {
      if (recording) rates.push_back(rate);
    };
    auto status = d.OnStatus;
    d.OnStatus = [&, status](DeviceLink* s, uint8_t changed, bool first) {
      if (recording) ++statusCalls;
      status(s, changed, first);
    };
  }
  TEventCounter counter;
  qApp->installEventFilter(&counter);
  RunEventLoopFor(WarmUpMs);

  const int64_t t0 = NowNs();
  const double cpu0 = ProcessCpuSeconds();
  const double ui0 = ThreadCpuSeconds();
  const double dev0 = devices.CpuSeconds();
  recording = counter.Counting = true;
  RunEventLoopFor(measureMs);
  recording = counter.Counting = false;
  const double seconds = NsToMs(NowNs() - t0) / 1000;
  const double cpu = ProcessCpuSeconds() - cpu0;
  result.UiCpuMsPerSec = (ThreadCpuSeconds() - ui0) * 1000 / seconds;
  const double dev = devices.CpuSeconds() - dev0;
  qApp->removeEventFilter(&counter);

  double sum = 0;
  for (double r : rates) sum += r;
  result.RatePerDevice = rates.empty() ? 0 : sum / double(rates.size());
  const double exchanges = result.RatePerDevice * double(rows) * seconds;
  if (exchanges > 0) {
    result.CpuUsPerExchange = cpu * 1e6 / exchanges;
    result.DeviceCpuUsPerExchange = dev * 1e6 / exchanges;
  }
  result.StatusEventsPerSec = double(statusCalls) / seconds;
  result.NotifyEventsPerSec = double(counter.Notifications) / seconds;
  result.UiEventsPerSec = double(counter.All) / seconds;
  for (size_t r = 0; r < rows; ++r) panel.Form->row(r).link->OnRate = nullptr;
  return result;
}

TRateResult MeasureReferenceRate(const std::vector<std::string>& addresses, int measureMs,
                                 bool lowSlack, const TDevSimProcesses& devices,
                                 bool panelOptions) {
  TRateResult result;
  TReferenceLoop loop(addresses, lowSlack, panelOptions);
  if (!loop.Start()) return result;
  sleepMs(WarmUpMs);
  const int64_t t0 = NowNs();
  const uint64_t e0 = loop.Exchanges();
  const double cpu0 = ProcessCpuSeconds();
  const double dev0 = devices.CpuSeconds();
  sleepMs(measureMs);
  const double seconds = NsToMs(NowNs() - t0) / 1000;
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
// until the observer has seen it (OnStatus and repaint, or the reference's notice).
class TChangeProbe {
public:
  std::atomic<int> Row{-1};
  std::atomic<int64_t> NoticeNs{0};
  std::atomic<int64_t> PaintNs{0};

  // Observer side.
  void Notice() {
    int64_t expected = 0;
    NoticeNs.compare_exchange_strong(expected, NowNs());
    if (!FWantPaint) Wake();
  }
  void Painted() {
    int64_t expected = 0;
    if (NoticeNs.load() != 0 && PaintNs.compare_exchange_strong(expected, NowNs())) Wake();
  }

  // Changer side: samples changes over the devices in turn, 2..12 ms apart.
  TLatencyResult Run(const std::vector<TDevSim*>& devices, int samples, bool wantPaint) {
    FWantPaint = wantPaint;
    TLatencyResult result;
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> gapUs(2000, 12000);
    for (int i = 0; i < samples; ++i) {
      const int r = i % int(devices.size());
      std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
      NoticeNs = 0;
      PaintNs = 0;
      Row = r;
      const int64_t t0 = NowNs();
      devices[size_t(r)]->Update([](TDevSimState& s) { s.Flags ^= 0x10; });
      std::unique_lock lock(FMutex);
      const bool seen = FSeen.wait_for(lock, std::chrono::seconds(2), [&] {
        return wantPaint ? PaintNs.load() != 0 : NoticeNs.load() != 0;
      });
      lock.unlock();
      Row = -1;
      if (!seen) continue;
      result.StatusMs.push_back(NsToMs(NoticeNs - t0));
      if (wantPaint) result.PaintMs.push_back(NsToMs(PaintNs - t0));
    }
    return result;
  }

private:
  void Wake() {
    std::lock_guard lock(FMutex);
    FSeen.notify_all();
  }
  bool FWantPaint = false;
  std::mutex FMutex;
  std::condition_variable FSeen;
};

std::vector<std::string> AddressesOf(const std::vector<TDevSim*>& devices) {
  std::vector<std::string> out;
  for (TDevSim* d : devices) out.push_back(d->Address());
  return out;
}

}  // namespace

TLatencyResult MeasurePanelLatency(const std::vector<TDevSim*>& devices, int samples) {
  TLatencyResult result;
  TPanel panel(AddressesOf(devices));
  const size_t rows = devices.size();
  if (!panel.WaitConnected(rows)) return result;
  TChangeProbe probe;
  for (size_t r = 0; r < rows; ++r) {
    DeviceLink& d = *panel.Form->row(r).link;
    auto status = d.OnStatus;
    d.OnStatus = [&probe, status, r](DeviceLink* s, uint8_t changed, bool first) {
      if (probe.Row == int(r)) probe.Notice();
      status(s, changed, first);
    };
  }
  auto* app = static_cast<TBenchApp*>(qApp);
  MainWindow& form = *panel.Form;
  app->AfterEvent = [&](QObject* receiver, QEvent*) {
    const int r = probe.Row;
    if (r >= 0 && receiver == form.row(size_t(r)).fan) probe.Painted();
  };
  RunEventLoopFor(WarmUpMs);

  std::atomic<bool> done{false};
  std::thread changer([&] {
    result = probe.Run(devices, samples, true);
    done = true;
  });
  RunEventLoopUntil([&] { return done.load(); });
  changer.join();
  app->AfterEvent = nullptr;
  return result;
}

TLatencyResult MeasureReferenceLatency(const std::vector<TDevSim*>& devices, int samples,
                                       bool lowSlack) {
  TChangeProbe probe;
  TReferenceLoop loop(AddressesOf(devices), lowSlack);
  loop.OnChange = [&](int device, const uint8_t*) {
    if (probe.Row == device) probe.Notice();
  };
  if (!loop.Start()) return {};
  sleepMs(WarmUpMs);
  TLatencyResult result = probe.Run(devices, samples, false);
  loop.Stop();
  return result;
}
