// Soak driver: the panel window (offscreen) with all ten rows ticked, feedback and
// sound on, watching ten simulated devices in this process that change state every
// few milliseconds and fail the ways real links fail (dropped links, silence,
// refused connects, corrupted, slow and cut replies, noise, floods, a device that
// reads nothing), while an operator clicks now and then. After a calm phase every row must show its
// device's final state again. Prints counts, memory after warm-up and at the end, and worker
// threads left after the window closed; exits 1 when a check fails, 2 for bad arguments.
//
// Usage: qsw-soak [seconds] [--net 127.0.8] [--first N] [--change-ms N] [--drop-ms N] [--seed N]
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "panel/window/BevelPanel.h"
#include "tools/devsim/DevSim.h"
#include "tools/devsim/DevSimAnimation.h"
#include "tests/support/LinkEvents.h"
#include "device/DeviceLink.h"
#include "panel/window/MainWindow.h"
#include "panel/rows/NameEdit.h"
#include "settings/SettingsFile.h"
#include "net/TcpConnection.h"
#include "panel/alarm/ToneWorker.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
  int Seconds = 180;
  std::string Net = "127.0.8";
  int First = 1;      // devices at <net>.<first> .. <net>.<first + 9>
  int ChangeMs = 5;   // each device changes its state this often
  int DropMs = 3000;  // mean time between dropped links, per device
  uint32_t Seed = 2024;
};

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto number = [&](int& field, int min, int max) {
      if (i + 1 >= argc)
        return false;
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      if (*end || v < min || v > max)
        return false;
      field = int(v);
      return true;
    };
    int seed = 0;
    if (a == "--net" && i + 1 < argc)
      o.Net = argv[++i];
    else if (a == "--first") {
      if (!number(o.First, 1, 245))
        return false;
    } else if (a == "--change-ms") {
      if (!number(o.ChangeMs, 1, 10000))
        return false;
    } else if (a == "--drop-ms") {
      if (!number(o.DropMs, 10, 3600000))
        return false;
    } else if (a == "--seed") {
      if (!number(seed, 0, 1 << 30))
        return false;
      o.Seed = uint32_t(seed);
    } else if (i == 1 && a.find_first_not_of("0123456789") == std::string::npos)
      o.Seconds = std::atoi(a.c_str());
    else
      return false;
  }
  return o.Seconds >= 20;
}

// Kilobytes of a line of /proc/self/status ("VmRSS", "VmHWM").
long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(std::string(key) + ":", 0) == 0)
      return std::atol(line.c_str() + std::strlen(key) + 1);
  return -1;
}

int ThreadCount() {
  const QDir tasks(QStringLiteral("/proc/self/task"));
  return int(tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// What the fault thread injects, per kind.
struct FaultCounts {
  std::atomic<long> Changes{0}, Renames{0};
  std::atomic<long> Drops{0}, Silences{0}, Refusals{0}, Corruptions{0}, SlowSpells{0},
      CutReplies{0}, Noise{0}, Floods{0}, Deaf{0};
  long Total() const {
    return Drops + Silences + Refusals + Corruptions + SlowSpells + CutReplies + Noise + Floods +
           Deaf;
  }
};

// Drives the devices from its own thread: state changes every few ms, faults at
// random. A fault that lasts sets its end time and is undone when that passes.
class DeviceDriver {
public:
  DeviceDriver(std::vector<std::unique_ptr<DevSim>>& sims, const Options& o, FaultCounts& counts)
      : m_sims(sims), m_options(o), m_counts(counts), m_random(o.Seed) {}
  ~DeviceDriver() { Stop(); }

  void Start() {
    m_thread = std::thread([this] { Run(); });
  }
  // Calm: no more state changes or faults; every fault still in force is undone.
  void Calm() { m_calm = true; }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable())
      m_thread.join();
  }
  bool Calmed() const { return m_calmed; }

private:
  struct DevicePlan {
    Clock::time_point NextChange, NextDrop, NextFault, FaultEnds;
    bool FaultOn = false;
    std::unique_ptr<DevSimAnimation> Animation;
  };

  Clock::duration Exponential(double meanMs) {
    std::exponential_distribution<double> d(1.0 / meanMs);
    return std::chrono::microseconds(int64_t(d(m_random) * 1000));
  }

  void Run() {
    const auto now0 = Clock::now();
    std::vector<DevicePlan> plans(m_sims.size());
    for (size_t i = 0; i < plans.size(); ++i) {
      plans[i].Animation = std::make_unique<DevSimAnimation>(m_options.Seed + uint32_t(i));
      plans[i].NextChange = now0 + std::chrono::milliseconds(m_random() % (m_options.ChangeMs + 1));
      plans[i].NextDrop = now0 + 2s + Exponential(m_options.DropMs);
      plans[i].NextFault = now0 + 5s + Exponential(10000);
    }
    auto nextClear = now0;
    while (!m_stop) {
      const auto now = Clock::now();
      for (size_t i = 0; i < plans.size(); ++i) {
        DevicePlan& p = plans[i];
        DevSim& sim = *m_sims[i];
        if (p.FaultOn && (m_calm || now >= p.FaultEnds)) {
          sim.setFaults(DevSimFaults{});
          p.FaultOn = false;
        }
        if (m_calm)
          continue;
        if (now >= p.NextChange) {
          if (m_random() % 500 == 0) {
            sim.update([&](DevSimState& s) { s.name = RandomName(); });
            ++m_counts.Renames;
          } else {
            sim.update([&](DevSimState& s) { p.Animation->step(s); });
          }
          ++m_counts.Changes;
          p.NextChange = now + std::chrono::milliseconds(m_options.ChangeMs);
        }
        if (now >= p.NextDrop) {
          sim.dropLinks();
          ++m_counts.Drops;
          p.NextDrop = now + Exponential(m_options.DropMs);
        }
        if (!p.FaultOn && now >= p.NextFault) {
          StartFault(sim, p, now);
          p.NextFault = now + Exponential(10000);
        }
      }
      // The devices record every request; the soak does not read them.
      if (now >= nextClear) {
        for (auto& sim : m_sims)
          sim->clearReceived();
        nextClear = now + 100ms;
      }
      m_calmed = m_calm.load();
      std::this_thread::sleep_for(1ms);
    }
  }

  void StartFault(DevSim& sim, DevicePlan& p, Clock::time_point now) {
    DevSimFaults f;
    switch (m_random() % 8) {
      case 0:  // answers nothing: the worker gives up after its read limit
        f.silent = true;
        p.FaultEnds = now + 2500ms;
        ++m_counts.Silences;
        break;
      case 1:  // switched off: connects are refused
        f.refuseConnections = true;
        p.FaultEnds = now + 1500ms;
        ++m_counts.Refusals;
        sim.dropLinks();
        break;
      case 2:  // line noise: replies fail their checksum
        f.badChecksum = true;
        p.FaultEnds = now + 150ms;
        ++m_counts.Corruptions;
        break;
      case 3:  // a slow device: late replies, sent a byte at a time
        f.replyDelayMs = 30;
        f.dripIntervalMs = 1;
        p.FaultEnds = now + 1000ms;
        ++m_counts.SlowSpells;
        break;
      case 4:  // replies cut short by a closed or reset link
        f.closeAfterBytes = int(m_random() % 93);
        f.resetLinks = m_random() % 2 == 0;
        p.FaultEnds = now + 500ms;
        ++m_counts.CutReplies;
        break;
      case 5:  // noise instead of replies
        f.garbage = true;
        p.FaultEnds = now + 300ms;
        ++m_counts.Noise;
        break;
      case 6:  // noise without pause, asked or not
        f.flood = true;
        p.FaultEnds = now + 300ms;
        ++m_counts.Floods;
        break;
      default:  // a device that reads nothing and answers nothing
        f.readNothing = true;
        p.FaultEnds = now + 2500ms;
        ++m_counts.Deaf;
        break;
    }
    sim.setFaults(f);
    p.FaultOn = true;
  }

  std::string RandomName() {
    static const char letters[] =
        "ABCxyz019 -_\xC0\xC1\xE0\xFF\xA8\xB8";  // with code page 1251 letters
    std::string name(m_random() % 66, ' ');
    for (char& c : name)
      c = letters[m_random() % (sizeof letters - 1)];
    return name;
  }

  std::vector<std::unique_ptr<DevSim>>& m_sims;
  const Options m_options;
  FaultCounts& m_counts;
  std::mt19937 m_random;
  std::thread m_thread;
  std::atomic<bool> m_stop{false}, m_calm{false}, m_calmed{false};
};

// What the window's links report through their signals, and the window's tones.
struct EventCounts {
  long Statuses = 0, Connects = 0, FailedOpens = 0, Tones = 0;
  std::map<RunEnd, long> Ends;  // how runs ended -> count
};

// Listens next to the window (after its own handlers) for as long as the window
// listens to its links.
void CountEvents(MainWindow& window, EventCounts& counts) {
  for (int r = 0; r < RowCount; ++r) {
    DeviceLink* link = &window.row(r).link();
    QObject::connect(link, &DeviceLink::statusChanged, &window, [&counts] { ++counts.Statuses; });
    // The state before each change tells a failed open from an ended run.
    QObject::connect(link, &DeviceLink::stateChanged, &window,
                     [&counts, link](DeviceLink::State from, DeviceLink::State to) {
                       using State = DeviceLink::State;
                       if (to == State::Linked)
                         ++counts.Connects;
                       else if (to == State::Unconnected && from == State::Connecting)
                         ++counts.FailedOpens;
                       else if (to == State::Unconnected)
                         ++counts.Ends[link->runEnd()];
                     });
  }
  // Counted on the UI thread, then played as the window plays them, on its tone
  // thread (no sound card here: each returns at once).
  ToneWorker& tones = window.alarmTick().toneWorker();
  window.setTonePlayer([&counts, &tones](uint16_t frequency, uint32_t durationMs) {
    ++counts.Tones;
    tones.request(frequency, durationMs);
  });
}

// Writes the settings the window starts from: all rows ticked, rows 0-4 a sync
// group, feedback and sound on.
void WriteStartSettings(const QString& path, const Options& o) {
  SettingsFile ini(path);
  ini.writeBool("WINDOW", "SOUND", true);
  ini.writeBool("WINDOW", "SYNC", true);
  for (int r = 0; r < RowCount; ++r) {
    const QString section = QStringLiteral("CONN%1").arg(r);
    ini.writeBool(section, "AUTO", true);
    ini.writeBool(section, "EMER", r < 5);
    ini.writeString(section, "ADDR",
                    QString::fromStdString(o.Net + "." + std::to_string(o.First + r)));
  }
  if (!ini.save()) {
    std::fprintf(stderr, "qsw-soak: %s\n", qPrintable(ini.errorText()));
    std::exit(1);
  }
}

// Every row connected and showing what its device holds now.
bool RowsMatchDevices(const MainWindow& window, const std::vector<std::unique_ptr<DevSim>>& sims) {
  for (int r = 0; r < RowCount; ++r) {
    const DeviceLink& d = window.row(r).link();
    const DevSimState s = sims[size_t(r)]->state();
    if (d.state() != DeviceLink::State::Linked || d.status().flags != s.flags ||
        d.status().type != s.devType || d.status().power1 != bool(s.power1) ||
        d.status().signal2 != bool(s.signal2) || window.row(r).typeCell()->caption().isEmpty())
      return false;
  }
  return true;
}

// The operator: now and then a channel or mode button, a rename, or a row whose
// link box is cleared for a moment and ticked again.
class Operator {
public:
  Operator(MainWindow& window, uint32_t seed) : m_window(window), m_random(seed) {}
  long Actions = 0, Unticks = 0;

  void Act() {
    const auto now = Clock::now();
    for (int r = 0; r < RowCount; ++r)
      if (m_retick[r] != Clock::time_point{} && now >= m_retick[r]) {
        m_window.row(r).linkBox()->setChecked(true);
        m_retick[r] = {};
      }
    const int r = int(m_random() % RowCount);
    switch (m_random() % 20) {
      case 0:
      case 1:
      case 2:
        m_window.row(r).channel1Button()->click();
        break;
      case 3:
      case 4:
      case 5:
        m_window.row(r).channel2Button()->click();
        break;
      case 6:
        m_window.row(r).modeButton()->click();
        break;
      case 7:
        m_window.row(r).nameEdit()->setText(QStringLiteral("Пульт %1").arg(m_random() % 1000));
        m_window.row(r).sendName(m_window.row(r).nameEdit()->text());
        break;
      case 8:
        if (m_retick[r] == Clock::time_point{}) {
          m_window.row(r).linkBox()->setChecked(false);
          m_retick[r] = now + 1500ms;
          ++Unticks;
        }
        break;
      default:
        return;
    }
    ++Actions;
  }
  void TickAll() {
    for (int r = 0; r < RowCount; ++r) {
      m_window.row(r).linkBox()->setChecked(true);
      m_retick[r] = {};
    }
  }

private:
  MainWindow& m_window;
  std::mt19937 m_random;
  Clock::time_point m_retick[RowCount]{};
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: qsw-soak [seconds >= 20] [--net 127.0.8] [--first N] [--change-ms N] "
                 "[--drop-ms N] [--seed N]\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ignoreSigpipe();
  setupPanelStyle();

  std::vector<std::unique_ptr<DevSim>> sims;
  for (int r = 0; r < RowCount; ++r) {
    auto sim = std::make_unique<DevSim>(o.Net + "." + std::to_string(o.First + r));
    DevSimState state;
    static const uint8_t types[] = {125, 126, 127, 128, 109, 20, 21, 99, 105, 129};
    state.devType = types[r];
    state.name = "soak " + std::to_string(r);
    sim->setState(state);
    if (!sim->start()) {
      std::fprintf(stderr, "qsw-soak: cannot listen on %s\n", sim->address().c_str());
      return 1;
    }
    sims.push_back(std::move(sim));
  }

  QTemporaryDir dir;
  const QString iniPath = dir.filePath(QStringLiteral("QSW2x1.ini"));
  WriteStartSettings(iniPath, o);

  FaultCounts faults;
  EventCounts events;
  long errorBoxes = 0;
  DeviceDriver driver(sims, o, faults);
  driver.Start();

  auto window = std::make_unique<MainWindow>(iniPath);
  window->settings().setErrorBox([&](const QString& text) {
    ++errorBoxes;
    std::fprintf(stderr, "qsw-soak: error box: %s\n", qPrintable(text));
  });
  CountEvents(*window, events);
  window->show();
  // The workers come with the first supervision tick, a second from now.
  const int baseThreads = ThreadCount();

  const auto start = Clock::now();
  const auto warmEnd = start + std::chrono::seconds(std::max(10, o.Seconds / 10));
  const auto calmAt = start + std::chrono::seconds(o.Seconds) - 10s;
  long warmRssKb = 0, warmHwmKb = 0, endRssKb = 0, endHwmKb = 0;
  bool calmed = false;
  bool rowsMatched = false;
  auto nextReport = start + 30s;

  Operator op(*window, o.Seed);
  QTimer pulse;
  pulse.setInterval(100);
  QObject::connect(&pulse, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    if (!warmRssKb && now >= warmEnd) {
      warmRssKb = StatusKb("VmRSS");
      warmHwmKb = StatusKb("VmHWM");
    }
    if (now >= nextReport) {
      long replies = 0;
      for (const auto& sim : sims)
        replies += sim->repliesSent();
      std::printf("  %3llds: %ld exchanges, %ld statuses, %ld connects, %ld faults, RSS %ld kB\n",
                  (long long)std::chrono::duration_cast<std::chrono::seconds>(now - start).count(),
                  replies, events.Statuses, events.Connects, faults.Total(), StatusKb("VmRSS"));
      std::fflush(stdout);
      nextReport += 30s;
    }
    if (!calmed && now < calmAt) {
      op.Act();
      return;
    }
    if (!calmed) {
      calmed = true;
      driver.Calm();
      op.TickAll();
    }
    // Calm: the rows must come to show the devices' final state.
    if (driver.Calmed() && RowsMatchDevices(*window, sims)) {
      rowsMatched = true;
      app.quit();
    } else if (now >= calmAt + 20s) {
      app.quit();
    }
  });
  pulse.start();
  app.exec();
  pulse.stop();
  endRssKb = StatusKb("VmRSS");
  endHwmKb = StatusKb("VmHWM");

  long replies = 0;
  for (const auto& sim : sims)
    replies += sim->repliesSent();
  int connectedAtEnd = 0;
  for (int r = 0; r < RowCount; ++r)
    connectedAtEnd += takesRequests(window->row(r).link().state());

  // Shutdown as the program does it: no more notifications (the links drop them
  // once the main loop has ended), then the window saves its settings and stops
  // every worker in row order.
  const auto closeStart = Clock::now();
  window.reset();
  const auto closeMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closeStart).count();
  const int threadsAfterClose = ThreadCount();
  driver.Stop();
  // The devices see every link closed.
  bool linksClosed = false;
  for (auto until = Clock::now() + 10s; Clock::now() < until && !linksClosed;) {
    linksClosed = true;
    for (const auto& sim : sims)
      linksClosed &= sim->openLinks() == 0;
    if (!linksClosed)
      std::this_thread::sleep_for(5ms);
  }
  for (auto& sim : sims)
    sim->stop();

  SettingsFile saved(iniPath);
  saved.load();
  bool settingsKept =
      saved.readBool("WINDOW", "SOUND", false) && saved.readBool("WINDOW", "SYNC", false);
  for (int r = 0; r < RowCount; ++r)
    settingsKept &= saved.readBool(QStringLiteral("CONN%1").arg(r), "AUTO", false);

    // Memory may not grow materially after warm-up. Under a sanitizer its own
    // bookkeeping (freed blocks held back, stack traces, the state of every worker
    // thread that ever ran) grows as well, so the tight limit holds for plain builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const long allowedKb = std::max(warmRssKb / 2, 32L * 1024);
  const char* const memoryRule = "sanitizer build: at most half again or 32 MiB";
#else
  const long allowedKb = std::max(warmRssKb / 10, 8L * 1024);
  const char* const memoryRule = "at most a tenth more or 8 MiB";
#endif
  struct Check {
    const char* What;
    bool Ok;
  };
  const Check checks[] = {
      {"exchanges done", replies > 0},
      {"statuses delivered", events.Statuses > 0},
      {"every device connected again after faults", events.Connects >= 2 * RowCount},
      {"faults injected", faults.Total() > 0},
      {"rows show the devices' final state after the calm phase", rowsMatched},
      {"memory after warm-up vs end", warmRssKb > 0 && endRssKb - warmRssKb <= allowedKb},
      {"worker threads gone after close", threadsAfterClose == baseThreads},
      {"every device link closed", linksClosed},
      {"settings saved without error", errorBoxes == 0 && settingsKept},
  };

  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("soak report (%.0f s, seed %u, devices %s.%d-%d)\n", seconds, o.Seed, o.Net.c_str(),
              o.First, o.First + RowCount - 1);
  std::printf("  exchanges done:      %ld (%.0f per second)\n", replies, replies / seconds);
  std::printf("  statuses delivered:  %ld\n", events.Statuses);
  std::printf("  connects:            %ld (failed opens %ld)\n", events.Connects,
              events.FailedOpens);
  std::printf("  runs ended:         ");
  for (const auto& [end, n] : events.Ends)
    std::printf(" %ld %s;", n, runEndWord(end).c_str());
  std::printf("\n");
  std::printf("  state changes:       %ld (renames %ld)\n", faults.Changes.load(),
              faults.Renames.load());
  std::printf(
      "  faults injected:     %ld (drops %ld, silences %ld, refusals %ld, bad checksums %ld, slow "
      "%ld, cut "
      "replies %ld, noise %ld, floods %ld, deaf %ld)\n",
      faults.Total(), faults.Drops.load(), faults.Silences.load(), faults.Refusals.load(),
      faults.Corruptions.load(), faults.SlowSpells.load(), faults.CutReplies.load(),
      faults.Noise.load(), faults.Floods.load(), faults.Deaf.load());
  std::printf("  operator actions:    %ld (link boxes cleared and ticked again %ld)\n", op.Actions,
              op.Unticks);
  std::printf("  alarm tones:         %ld\n", events.Tones);
  std::printf("  memory after warm-up: VmRSS %ld kB, VmHWM %ld kB\n", warmRssKb, warmHwmKb);
  std::printf("  memory at the end:    VmRSS %ld kB, VmHWM %ld kB (growth %+ld kB; %s)\n", endRssKb,
              endHwmKb, endRssKb - warmRssKb, memoryRule);
  std::printf("  rows connected at the end: %d; window closed in %lld ms\n", connectedAtEnd,
              (long long)closeMs);
  std::printf("  threads: %d before the first start, %d after close\n", baseThreads,
              threadsAfterClose);
  bool ok = true;
  for (const Check& c : checks) {
    std::printf("  [%s] %s\n", c.Ok ? "ok" : "FAILED", c.What);
    ok &= c.Ok;
  }
  std::printf("soak %s\n", ok ? "passed" : "FAILED");
  return ok ? 0 : 1;
}
