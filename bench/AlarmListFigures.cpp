// The alarm list's stall figure and the alarm features' arrangement.
#include "bench/AlarmListFigures.h"

#include <QAction>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "device/DeviceLink.h"
#include "journal/JournalStore.h"
#include "panel/alarm/AlarmListWindow.h"
#include "panel/window/MainWindow.h"
#include "protocol/DeviceStatus.h"
#include "tests/support/Heartbeat.h"
#include "tests/support/SettingsWriter.h"
#include "tests/support/Wait.h"
#include "tools/devsim/DevSim.h"

namespace {

constexpr int FlapIntervalMs = 50;
constexpr int AlarmsPerDevice = 6;
// Stays set in both halves of a flap, so that only the alarm bits of the flags change.
constexpr uint8_t ChannelOne = 0x01;

}  // namespace

// Replaces the whole flags value instead of adding bits, so whatever the device had set before is
// gone.
void SetAllAlarms(DevSim& device) {
  device.update([](DevSimState& s) {
    s.flags = ChannelOne | StatusFlag::FanAlarm | StatusFlag::TemperatureAlarm;
    s.signal1 = s.signal2 = 0;
    s.power1 = s.power2 = 0;
  });
}

// Waits for every alarm to be live, opens the list if asked, then flaps the devices for measureMs
// under a heartbeat. Any wait that times out, or a journal that does not open, returns early with
// Ok still false.
AlarmListResult MeasureAlarmListStall(const std::vector<DevSim*>& devices, bool listOpen,
                                      int measureMs) {
  AlarmListResult result;
  std::vector<std::string> addresses;
  for (DevSim* d : devices) {
    SetAllAlarms(*d);
    addresses.push_back(d->address());
  }
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("panel.ini"));
  writeSettingsFile(path, linkedRows(addresses));
  // The journal as the panel keeps it: every flap is an entry.
  JournalStore journal;
  if (!journal.open(dir.filePath(QStringLiteral("panel.journal.sqlite"))))
    return result;
  auto window = std::make_unique<MainWindow>(path);
  window->settings().setErrorBox([](const QString&) {});
  // The sound option is on, but the player returns at once, so no tone's length enters the figure.
  window->setTonePlayer([](uint16_t, uint32_t) {});
  window->journal().setStore(&journal);
  window->soundOption()->setChecked(true);
  window->show();
  // Ten devices give 10 * 6 = 60 alarms to wait for.
  const int alarms = int(devices.size()) * AlarmsPerDevice;
  const auto live = [&] {
    int n = 0;
    for (int r = 0; r < int(devices.size()); ++r)
      for (const AlarmRecord& record : window->alarmTick().alarms().row(r))
        n += record.active() ? 1 : 0;
    return n;
  };
  if (!WaitUntil([&] { return live() >= alarms; }, 10000))
    return result;
  if (listOpen) {
    window->alarmList().showAndRaise();
    if (!WaitUntil([&] { return int(window->alarmList().lines().size()) >= alarms; }, 5000))
      return result;
    result.Lines = int(window->alarmList().lines().size());
  }
  RunEventsFor(300);  // the list's first paint and the journal's first batch

  // Fan, temperature and input 1 of every device off and on again, every 50 ms: a
  // new alarm each time, the old one returned unacknowledged and still listed.
  bool on = true;
  QTimer flap;
  flap.setTimerType(Qt::PreciseTimer);
  // The second input and both supplies are left alone, so three of the six alarms of each device
  // stay on throughout. The first tick switches off, as SetAllAlarms() left everything on.
  QObject::connect(&flap, &QTimer::timeout, &flap, [&] {
    on = !on;
    for (DevSim* d : devices)
      d->update([on](DevSimState& s) {
        s.flags = ChannelOne | (on ? StatusFlag::FanAlarm | StatusFlag::TemperatureAlarm : 0);
        s.signal1 = on ? 0 : 1;
      });
    // Counts one per device and tick, not per condition: ten devices over 1000 ms make about 20
    // ticks and 200 flaps.
    result.Flaps += int(devices.size());
  });
  QObject counting;
  QObject::connect(&window->alarmTick(), &AlarmTick::alarmsChanged, &counting,
                   [&result] { ++result.AlarmChanges; });
  Heartbeat beat(std::chrono::milliseconds(2));
  beat.start();
  flap.start(FlapIntervalMs);
  // Widened before multiplying, because 5000 ms is already 5,000,000,000 ns, more than 32 bits
  // hold.
  const int64_t end = NowNs() + int64_t(measureMs) * 1000000;
  RunEventLoopUntil([end] { return NowNs() >= end; });
  flap.stop();
  beat.stop();
  QObject::disconnect(&window->alarmTick(), nullptr, &counting, nullptr);
  result.LongestStallMs = double(beat.worstLateness().count()) / 1000;
  result.Ok = true;
  window.reset();
  return result;
}

// The first row's fan alarm must be live before it can be shelved here, hence the wait of up to 5
// s. An empty answer from a call means that it was accepted.
bool ArrangeAlarmFeatures(MainWindow& window) {
  AlarmTick& tick = window.alarmTick();
  if (!WaitUntil([&] { return tick.alarms().record(0, AlarmCondition::Fan).active(); }, 5000))
    return false;
  // The chatter filter as --alarm-delay 5 --alarm-count 3 would set it.
  tick.setFilter({5000, 3});
  tick.silence();
  if (!tick.shelve({{0, AlarmCondition::Fan}}, 3600 * 1000, QStringLiteral("bench")).isEmpty())
    return false;
  if (!tick.takeOutOfService(1, QStringLiteral("bench"), QDateTime()).isEmpty())
    return false;
  // Reads the holds back from the tick, so true means that silence, shelving and out of service
  // are all in force together.
  return tick.silencedUntil().isValid() &&
         tick.alarms().record(0, AlarmCondition::Fan).state == AlarmState::Shelved &&
         tick.alarms().isOutOfService(1);
}
