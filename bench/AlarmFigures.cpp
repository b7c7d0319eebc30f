// The alarm's figures: one window per run on the alarming devices, its tone worker
// playing into the paced sink, a heartbeat on the UI thread and an operator thread
// that clicks the first row's channel buttons in turn.
#include "bench/AlarmFigures.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "bench/BenchSupport.h"
#include "bench/PanelFigures.h"
#include "device/DeviceLink.h"
#include "panel/window/MainWindow.h"
#include "tests/support/Heartbeat.h"
#include "tests/support/PacedToneSink.h"
#include "tests/support/SettingsWriter.h"
#include "tests/support/Wait.h"
#include "tools/devsim/DevSim.h"

namespace {

// The operator's side: one click at a time, each waiting for its frame.
class ClickProbe {
public:
  std::atomic<QPushButton*> Button{nullptr};

  // UI thread: the button has been painted.
  void Painted(QObject* receiver) {
    if (receiver != Button.load())
      return;
    int64_t expected = 0;
    if (m_paintNs.compare_exchange_strong(expected, NowNs())) {
      std::lock_guard lock(m_mutex);
      m_painted.notify_all();
    }
  }

  // Operator thread: clicks the buttons in turn, queued for the UI thread as input
  // from the display server would be; the delay from the click to its frame.
  std::vector<double> Run(const std::vector<QPushButton*>& buttons, int clicks) {
    std::vector<double> delays;
    std::mt19937 random(20270102);
    std::uniform_int_distribution<int> gapMs(20, 100);
    for (int i = 0; i < clicks; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(gapMs(random)));
      QPushButton* button = buttons[size_t(i) % buttons.size()];
      m_paintNs = 0;
      Button = button;
      const int64_t t0 = NowNs();
      QMetaObject::invokeMethod(
          button, [button] { Click(button); }, Qt::QueuedConnection);
      std::unique_lock lock(m_mutex);
      const bool seen =
          m_painted.wait_for(lock, std::chrono::seconds(2), [&] { return m_paintNs.load() != 0; });
      lock.unlock();
      Button = nullptr;
      if (seen)
        delays.push_back(NsToMs(m_paintNs - t0));
    }
    return delays;
  }

private:
  static void Click(QPushButton* button) {
    const QPointF at = QPointF(button->rect().center());
    const QPointF global = QPointF(button->mapToGlobal(at.toPoint()));
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QApplication::sendEvent(button, &release);
  }

  std::atomic<int64_t> m_paintNs{0};
  std::mutex m_mutex;
  std::condition_variable m_painted;
};

}  // namespace

AlarmSoundResult MeasureAlarmSound(const std::vector<DevSim*>& devices, bool sounding, int clicks) {
  AlarmSoundResult result;
  std::vector<std::string> addresses;
  for (DevSim* d : devices)
    addresses.push_back(d->address());
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("panel.ini"));
  writeSettingsFile(path, linkedRows(addresses));
  PacedToneSink sink;
  auto window = std::make_unique<MainWindow>(path);
  window->settings().setErrorBox([](const QString&) {});
  // The window's own tone path; only the sound device is the paced sink.
  window->alarmTick().toneWorker().setPlayer(
      [&sink](uint16_t frequency, uint32_t durationMs, std::stop_token stop) {
        sink.play(frequency, durationMs, stop);
      });
  window->soundOption()->setChecked(sounding);
  window->show();
  const bool ready = WaitUntil(
      [&] {
        for (int r = 0; r < int(devices.size()); ++r)
          if (window->row(r).link().state() != DeviceLink::State::Linked)
            return false;
        return !sounding || sink.count() > 0;
      },
      10000);
  if (!ready)
    return result;
  sink.clear();

  ClickProbe probe;
  auto* app = static_cast<BenchApp*>(qApp);
  app->AfterEvent = [&probe](QObject* receiver, QEvent*) { probe.Painted(receiver); };
  Heartbeat beat(std::chrono::milliseconds(2));
  beat.start();
  const std::vector<QPushButton*> buttons = {window->row(0).channel2Button(),
                                             window->row(0).channel1Button()};
  std::atomic<bool> done{false};
  std::thread operatorThread([&] {
    result.ClickToFrameMs = probe.Run(buttons, clicks);
    done = true;
  });
  RunEventLoopUntil([&] { return done.load(); });
  operatorThread.join();
  beat.stop();
  app->AfterEvent = nullptr;
  result.LongestStallMs = double(beat.worstLateness().count()) / 1000;
  result.Tones = int(sink.count());
  result.Ok = true;
  return result;
}
