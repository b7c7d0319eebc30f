// The benchmark driver: measures each end-to-end figure of the panel next to its
// bound (the ideal rate, and the reference poller written on plain POSIX calls,
// with the panel workers' timer slack and with the default one), several runs each,
// and prints one table of medians with the ratio to the bound and the target.
//
// qsw_bench --devsim PATH --app PATH --program PATH --plain PATH [--runs N]
//           [--seconds S] [--samples N]
//           [--only rate|program|latency|app|alarm|alarmlist|holds]
#include <QAction>
#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/utsname.h>
#include <vector>

#include "bench/AlarmFigures.h"
#include "bench/AlarmListFigures.h"
#include "bench/AppFigures.h"
#include "bench/BenchSupport.h"
#include "tests/support/FullBacklogListener.h"
#include "tools/devsim/DevSim.h"
#include "panel/window/MainWindow.h"
#include "bench/PanelFigures.h"
#include "bench/ProgramFigures.h"
#include "tests/support/SettingsWriter.h"
#include "net/TcpConnection.h"

namespace {

// Parses the command line, measures the selected groups of figures one after another and prints
// one table at the end. Each group starts its own devices inside its own block and appends its
// results to vectors declared outside it, and the table has rows just for the vectors that were
// filled. Devices that do not start end the whole benchmark, while in the alarm, alarm list, holds
// and app groups a failed run is left out and the next one goes on. Progress and the figures of
// single runs go to stderr, so stdout carries the table alone.
struct Options {
  std::string DevSim;
  std::string App;
  std::string Program;  // the program itself (QSW2x1)
  std::string Plain;    // the plain loop alone in a process (qsw_plain_loop)
  // Has to stay above 0, which ParseOptions enforces, because the latency and alarm groups divide
  // Samples by it.
  int Runs = 3;
  // Length of one measurement, set through --seconds, which may be a fraction: 0.5 becomes 500 ms.
  int MeasureMs = 3000;
  // Shared out over the runs by integer division: 400 samples over 3 runs make 133 per run, 399 in
  // all.
  int Samples = 400;
  // rate, program, latency, app, alarm, alarmlist or holds: that group of figures alone
  std::string Only;
};

// Reads the arguments in pairs of key and value from argv[1] on, so an option without a value does
// not exist here. A key given twice keeps its last value, and an unknown key returns false, which
// makes main print the usage and end with 2.
bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--devsim")
      o.DevSim = value;
    else if (key == "--app")
      o.App = value;
    else if (key == "--program")
      o.Program = value;
    else if (key == "--plain")
      o.Plain = value;
    else if (key == "--runs")
      o.Runs = std::atoi(value);
    else if (key == "--seconds")
      o.MeasureMs = int(std::atof(value) * 1000);
    else if (key == "--samples")
      o.Samples = std::atoi(value);
    else if (key == "--only")
      o.Only = value;
    else
      return false;
  }
  // All four paths are required whatever --only selects, even for the latency group, which uses
  // none of them. The test on Runs also refuses text, since atoi turns that into 0.
  return !o.DevSim.empty() && !o.App.empty() && !o.Program.empty() && !o.Plain.empty() &&
         o.Runs > 0;
}

// Medians over the runs of one figure.
template <class T>
double MedianOf(const std::vector<T>& runs, const std::function<double(const T&)>& field) {
  // The field function turns a whole run into one number before the median is taken. A ratio
  // computed inside it is therefore paired by run, which is not the same as dividing two medians.
  std::vector<double> values;
  for (const T& r : runs)
    values.push_back(field(r));
  return Median(values);
}

// A figure with a target it must meet.
void TargetRow(const char* figure, const std::string& panel, const std::string& bound,
               const std::string& ratio, const std::string& target, bool met) {
  // The widths have to match the header and the dashed line printed in main. They are minimum
  // widths: a longer text is not cut but pushes the rest of its row to the right.
  std::printf("| %-44s | %10s | %-30s | %7s | %-18s | %-4s |\n", figure, panel.c_str(),
              bound.c_str(), ratio.c_str(), target.c_str(), met ? "yes" : "NO");
}

// A figure shown for comparison, without a target.
void Info(const char* figure, const std::string& panel, const std::string& bound,
          const std::string& ratio) {
  // Keeps the same columns as TargetRow and leaves the last two blank, so rows of both kinds line
  // up.
  std::printf("| %-44s | %10s | %-30s | %7s | %-18s | %-4s |\n", figure, panel.c_str(),
              bound.c_str(), ratio.c_str(), "", "");
}

// The format may use v once, as a double, or not at all: printf ignores arguments the format does
// not ask for. So Fmt("ideal 333.3", 0) gives fixed text and Fmt("", 0) an empty cell. Results are
// cut at 63 characters.
std::string Fmt(const char* format, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

// Two values for one cell: "%.2f/%.2f" with 1.5 and 0.25 gives 1.50/0.25. Integer counts arrive
// converted to double, so their format has to be %.0f and not %d.
std::string Fmt2(const char* format, double a, double b) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

// The load average printed with each step shows whether something else kept the machine busy while
// that step began.
void Progress(const char* what) {
  std::fprintf(stderr, "  %s (load %.2f)\n", what, LoadAverage1());
}

}  // namespace

// Ends with 2 for bad options, 1 when devices do not start and 0 otherwise. A missed target shows
// as NO in the table and does not change the exit code, so a script has to read the table.
int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: qsw_bench --devsim PATH --app PATH --program PATH --plain PATH "
                 "[--runs N] [--seconds S] [--samples N] "
                 "[--only rate|program|latency|app|alarm|alarmlist|holds]\n");
    return 2;
  }
  // The final 0 keeps a platform the caller has already set. Qt reads this variable while the GUI
  // application object is constructed, so it has to be in place before app.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  BenchApp app(argc, argv);
  setupPanelStyle();
  // A write to a socket whose peer has closed raises SIGPIPE, which by default ends the process; a
  // device going away would then end the benchmark too.
  ignoreSigpipe();

  const double loadBefore = LoadAverage1();
  // One exchange every 3 ms, so 333.3 per second for each device. The rate rows divide by this
  // value, and the same number stands as fixed text in their bound column.
  constexpr double Ideal = 1000.0 / 3.0;

  // Rate, CPU and UI events against device processes on 127.0.6.1..10.
  struct Rates {
    // The results of one run stay together so that ratios can be formed within the run. The number
    // in a name is the count of devices polled.
    RateResult Panel1, Ref1, Panel10, Ref10, RefDefault10, RefOptions10;
  };
  std::vector<Rates> rates;
  if (o.Only.empty() || o.Only == "rate") {
    // The program, holds and app groups use these same addresses. The device object lives in this
    // block alone, so it is destroyed before the next group starts its own devices there.
    const auto addresses = BenchAddresses(1, 10);
    DevSimProcesses devices(o.DevSim, addresses);
    if (!devices.Ready()) {
      std::fprintf(stderr, "the device processes did not start\n");
      return 1;
    }
    // The figures for one device poll the first address while the other nine device processes keep
    // running idle beside it.
    const std::vector<std::string> one(addresses.begin(), addresses.begin() + 1);
    for (int run = 0; run < o.Runs; ++run) {
      Progress("rate and CPU");
      Rates r;
      // Panel and reference take turns within each run, so a slow change in the machine's load
      // touches both and not just one side of the comparison.
      r.Panel1 = MeasurePanelRate(one, o.MeasureMs, devices);
      r.Ref1 = MeasureReferenceRate(one, o.MeasureMs, true, devices);
      r.Panel10 = MeasurePanelRate(addresses, o.MeasureMs, devices);
      // The first flag chooses the timer slack, true for 1 ns and false for the default. The extra
      // flag two calls below gives the reference the panel's socket options, which separates their
      // cost from the cost of the panel's own code.
      r.Ref10 = MeasureReferenceRate(addresses, o.MeasureMs, true, devices);
      r.RefDefault10 = MeasureReferenceRate(addresses, o.MeasureMs, false, devices);
      r.RefOptions10 = MeasureReferenceRate(addresses, o.MeasureMs, true, devices, true);
      std::fprintf(stderr,
                   "    1 dev %.1f/s (ref %.1f); 10 dev %.1f/s (ref %.1f, default slack %.1f); "
                   "CPU us %.1f (ref %.1f, default slack %.1f, panel options %.1f)\n",
                   r.Panel1.RatePerDevice, r.Ref1.RatePerDevice, r.Panel10.RatePerDevice,
                   r.Ref10.RatePerDevice, r.RefDefault10.RatePerDevice, r.Panel10.CpuUsPerExchange,
                   r.Ref10.CpuUsPerExchange, r.RefDefault10.CpuUsPerExchange,
                   r.RefOptions10.CpuUsPerExchange);
      rates.push_back(r);
    }
  }

  // The program itself, offscreen and on a real X server, and the plain loop alone in
  // a process, all measured from outside in the same way against device processes on
  // 127.0.6.1..10. Each program figure is paired with the plain loop of its own run.
  struct ProgramRun {
    // Plain is the average of two measurements, Offscreen and X are one each. X keeps its initial
    // values when no X server is running.
    ProcessFigures Plain, Offscreen, X;
    double Steal = 0;  // share of the run's CPU time the hypervisor took
  };
  std::vector<ProgramRun> programRuns;
  // Stays empty when the X server is ready; otherwise it is printed below the program's rows to
  // explain the figures under Xvfb.
  std::string xNote;
  if (o.Only.empty() || o.Only == "program") {
    const auto addresses = BenchAddresses(1, 10);
    DevSimProcesses devices(o.DevSim, addresses);
    XServer x;
    if (!devices.Ready()) {
      std::fprintf(stderr, "the device processes did not start\n");
      return 1;
    }
    if (!x.Ready())
      xNote = "(no X server: Xvfb did not start)";
    // The program reads the settings file beside itself.
    writeSettingsFile(QString::fromStdString(o.Program + ".ini"), linkedRows(addresses));
    // Command line of the plain loop: its path, the slack option, then the ten addresses. The same
    // addresses went into the program's settings file, so both sides poll the same devices.
    std::vector<std::string> plainArgs = {o.Plain, "--default-slack"};
    plainArgs.insert(plainArgs.end(), addresses.begin(), addresses.end());
    constexpr int ProgramWarmUpMs = 1500;  // start, connect and settle
    for (int run = 0; run < o.Runs; ++run) {
      Progress("program offscreen and under Xvfb, plain loop");
      ProgramRun r;
      // Taken before the first measurement of the run and evaluated after the last, so the share
      // covers the plain loop and the program together.
      const StealSample s0 = ReadSteal();
      // The plain loop before and after the program's two figures, averaged, so a
      // load that rises or falls during the run weighs on both sides alike.
      const ProcessFigures plainBefore =
          MeasureProcess(plainArgs, {}, addresses, ProgramWarmUpMs, o.MeasureMs);
      r.Offscreen = MeasureProcess({o.Program}, {"QT_QPA_PLATFORM=offscreen"}, addresses,
                                   ProgramWarmUpMs, o.MeasureMs);
      // Without an X server this step is skipped, and the run still counts for the offscreen and
      // plain figures.
      if (x.Ready())
        r.X = MeasureProcess({o.Program}, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + x.Display()},
                             addresses, ProgramWarmUpMs, o.MeasureMs);
      const ProcessFigures plainAfter =
          MeasureProcess(plainArgs, {}, addresses, ProgramWarmUpMs, o.MeasureMs);
      // If the plain loop costs 10 us per exchange before and 12 us after, the program's figures
      // in between are compared with 11 us.
      r.Plain = AverageOf(plainBefore, plainAfter);
      r.Steal = StealShareSince(s0);
      std::fprintf(stderr,
                   "    plain %.1f/s %.1f us; offscreen %.1f/s %.1f us; Xvfb %.1f/s %.1f us; "
                   "steal %.1f %%\n",
                   r.Plain.RatePerDevice, r.Plain.CpuUsPerExchange, r.Offscreen.RatePerDevice,
                   r.Offscreen.CpuUsPerExchange, r.X.RatePerDevice, r.X.CpuUsPerExchange,
                   r.Steal * 100);
      programRuns.push_back(r);
    }
  }

  // Latency against in-process devices on 127.0.6.11..20, whose state changes at a
  // known moment. Samples of all runs pooled.
  LatencyResult panelLatency, refLatency, refDefaultLatency;
  if (o.Only.empty() || o.Only == "latency") {
    // sims owns the devices and the second vector holds plain pointers to them, in the same order.
    // Growing sims moves the owners and not the devices, so the pointers stay valid until the
    // block ends.
    std::vector<std::unique_ptr<DevSim>> sims;
    std::vector<DevSim*> devices;
    for (const std::string& a : BenchAddresses(11, 10)) {
      sims.push_back(std::make_unique<DevSim>(a));
      if (!sims.back()->start()) {
        std::fprintf(stderr, "device %s did not start\n", a.c_str());
        return 1;
      }
      devices.push_back(sims.back().get());
    }
    // Pooling matters for the p99 rows: one run of 133 samples has one or two values above that
    // point, while 399 pooled samples have about four.
    const auto append = [](std::vector<double>& to, const std::vector<double>& from) {
      to.insert(to.end(), from.begin(), from.end());
    };
    for (int run = 0; run < o.Runs; ++run) {
      Progress("latency");
      const int n = o.Samples / o.Runs;
      const LatencyResult p = MeasurePanelLatency(devices, n);
      append(panelLatency.StatusMs, p.StatusMs);
      append(panelLatency.PaintMs, p.PaintMs);
      // The reference has no window to paint, so just the moment it notices a change is kept. That
      // one figure later serves as the bound for both the status and the repaint rows.
      append(refLatency.StatusMs, MeasureReferenceLatency(devices, n, true).StatusMs);
      append(refDefaultLatency.StatusMs, MeasureReferenceLatency(devices, n, false).StatusMs);
    }
  }

  // An unacknowledged fan alarm with its sound off and on, against in-process
  // devices on 127.0.6.31..40 (the first one alarming). Clicks of all runs pooled.
  std::vector<double> stallQuiet, stallSounding, clickQuiet, clickSounding;
  // Sum over the counted runs with sound. It is shown in the table as evidence that tones were
  // really played while the stalls were measured.
  int alarmTones = 0;
  if (o.Only.empty() || o.Only == "alarm") {
    std::vector<std::unique_ptr<DevSim>> sims;
    std::vector<DevSim*> devices;
    for (const std::string& a : BenchAddresses(31, 10)) {
      sims.push_back(std::make_unique<DevSim>(a));
      DevSimState state;
      state.flags = sims.size() == 1 ? 0x11 : 0x01;  // channel 1; the first with a fan alarm
      // Set before start, so the device's first answer already carries these flags. The size test
      // above is true for the first device alone, because the device has already been added when
      // it runs.
      sims.back()->setState(state);
      if (!sims.back()->start()) {
        std::fprintf(stderr, "device %s did not start\n", a.c_str());
        return 1;
      }
      devices.push_back(sims.back().get());
    }
    // Half the samples of a run, but at least 20: 400 samples over 3 runs give 66 clicks, and 60
    // samples would give 10, which is raised to 20.
    const int clicks = std::max(20, o.Samples / o.Runs / 2);
    for (int run = 0; run < o.Runs; ++run) {
      Progress("alarm, sound off and on");
      const AlarmSoundResult quiet = MeasureAlarmSound(devices, false, clicks);
      const AlarmSoundResult sounding = MeasureAlarmSound(devices, true, clicks);
      // A run counts only when both halves worked. That keeps the quiet and sounding vectors the
      // same length, and the table relies on it when it tests just one of them for being empty.
      if (!quiet.Ok || !sounding.Ok) {
        std::fprintf(stderr, "    the alarm's window did not connect\n");
        continue;
      }
      // Each run adds a single stall, its longest, but all its clicks. The table therefore shows a
      // median of maxima for stalls and percentiles over single clicks for the response time.
      stallQuiet.push_back(quiet.LongestStallMs);
      stallSounding.push_back(sounding.LongestStallMs);
      clickQuiet.insert(clickQuiet.end(), quiet.ClickToFrameMs.begin(), quiet.ClickToFrameMs.end());
      clickSounding.insert(clickSounding.end(), sounding.ClickToFrameMs.begin(),
                           sounding.ClickToFrameMs.end());
      alarmTones += sounding.Tones;
      std::fprintf(stderr, "    longest stall %.1f ms sounding (%d tones), %.1f ms quiet\n",
                   sounding.LongestStallMs, sounding.Tones, quiet.LongestStallMs);
    }
  }

  // The alarm list open on 60 live alarms while ten in-process devices on
  // 127.0.6.41..50 flap, next to the same flapping with the list closed; the
  // closed run first, then the open one, in each run.
  std::vector<double> listClosedStall, listOpenStall;
  // The line count is overwritten and so comes from the last counted run, while flaps and alarm
  // changes add up over the counted runs. All three are taken from the half with the list open.
  int listLines = 0, listFlaps = 0, listChanges = 0;
  if (o.Only.empty() || o.Only == "alarmlist") {
    std::vector<std::unique_ptr<DevSim>> sims;
    std::vector<DevSim*> devices;
    for (const std::string& a : BenchAddresses(41, 10)) {
      sims.push_back(std::make_unique<DevSim>(a));
      if (!sims.back()->start()) {
        std::fprintf(stderr, "device %s did not start\n", a.c_str());
        return 1;
      }
      devices.push_back(sims.back().get());
    }
    for (int run = 0; run < o.Runs; ++run) {
      Progress("alarm list, closed and open, devices flapping");
      const AlarmListResult closed = MeasureAlarmListStall(devices, false, o.MeasureMs);
      const AlarmListResult open = MeasureAlarmListStall(devices, true, o.MeasureMs);
      // As in the alarm group, the run is dropped as a pair, so the closed and open vectors match
      // in length.
      if (!closed.Ok || !open.Ok) {
        std::fprintf(stderr, "    the alarms did not come\n");
        continue;
      }
      listClosedStall.push_back(closed.LongestStallMs);
      listOpenStall.push_back(open.LongestStallMs);
      listLines = open.Lines;
      listFlaps += open.Flaps;
      listChanges += open.AlarmChanges;
      std::fprintf(stderr, "    longest stall %.1f ms list open (%d lines), %.1f ms closed\n",
                   open.LongestStallMs, open.Lines, closed.LongestStallMs);
    }
  }

  // Rate and CPU per exchange with every alarm feature on (the chatter filter,
  // silence, a shelf, a row out of service) and with them off, against device
  // processes on 127.0.6.1..10 that each report a fan alarm and input 2 lost; the
  // sound on in both. The figure with them off is taken before and after, so its
  // spread is known.
  struct HoldRun {
    // The two measurements with the features off enclose the one with them on. Their mean is the
    // base of comparison and their difference tells how much the figure moves by itself.
    RateResult OffBefore, On, OffAfter;
  };
  std::vector<HoldRun> holdRuns;
  if (o.Only.empty() || o.Only == "holds") {
    const auto addresses = BenchAddresses(1, 10);
    // Decimal 17 is 0x11, the same flags the alarm group gives its first device; here all ten
    // devices report them.
    DevSimProcesses devices(o.DevSim, addresses, {"--flags", "17", "--signal2", "0"});
    if (!devices.Ready()) {
      std::fprintf(stderr, "the device processes did not start\n");
      return 1;
    }
    // Both callbacks switch the sound on, so the alarm features are the only thing that differs
    // between the two settings.
    const auto off = [](MainWindow& w) {
      w.soundOption()->setChecked(true);
      return true;
    };
    const auto on = [](MainWindow& w) {
      w.soundOption()->setChecked(true);
      return ArrangeAlarmFeatures(w);
    };
    for (int run = 0; run < o.Runs; ++run) {
      Progress("rate and CPU, alarm features off, on, off");
      HoldRun r;
      r.OffBefore = MeasurePanelRate(addresses, o.MeasureMs, devices, off);
      r.On = MeasurePanelRate(addresses, o.MeasureMs, devices, on);
      r.OffAfter = MeasurePanelRate(addresses, o.MeasureMs, devices, off);
      // A rate of 0 marks a failed measurement. It must not reach the table, because the ratios
      // and the spread divide by the rates with the features off and would become infinite or NaN.
      if (r.On.RatePerDevice == 0 || r.OffBefore.RatePerDevice == 0 ||
          r.OffAfter.RatePerDevice == 0) {
        std::fprintf(stderr, "    a window did not connect or refused a feature\n");
        continue;
      }
      std::fprintf(stderr, "    off %.1f/s %.1f us; on %.1f/s %.1f us; off %.1f/s %.1f us\n",
                   r.OffBefore.RatePerDevice, r.OffBefore.CpuUsPerExchange, r.On.RatePerDevice,
                   r.On.CpuUsPerExchange, r.OffAfter.RatePerDevice, r.OffAfter.CpuUsPerExchange);
      holdRuns.push_back(r);
    }
  }

  // The whole program: start, memory and shutdown.
  std::vector<AppRun> connectedRuns, unreachableRuns;
  if (o.Only.empty() || o.Only == "app") {
    const auto addresses = BenchAddresses(1, 10);
    DevSimProcesses devices(o.DevSim, addresses);
    const auto holes = BenchAddresses(21, 10);
    // Full-backlog listeners: connects to them stay in progress, as to a device that
    // is switched off.
    std::vector<std::unique_ptr<FullBacklogListener>> blackHoles;
    bool holesReady = true;
    for (const std::string& address : holes) {
      blackHoles.push_back(std::make_unique<FullBacklogListener>(address));
      // Combines the state of all listeners, so a single one that is not ready stops the group
      // below.
      holesReady = holesReady && blackHoles.back()->ready();
    }
    if (!devices.Ready() || !holesReady) {
      std::fprintf(stderr, "the devices for the program runs did not start\n");
      return 1;
    }
    for (int run = 0; run < o.Runs; ++run) {
      Progress("program start, memory, shutdown");
      // The flag tells the probe what to wait for before it closes the window: true for every row
      // connected, false for every row's worker running. No connection can be expected from the
      // full listeners, so their runs pass false.
      const AppRun c = RunAppProbe(o.App, addresses, true);
      if (c.Ok)
        connectedRuns.push_back(c);
      const AppRun u = RunAppProbe(o.App, holes, false);
      if (u.Ok)
        unreachableRuns.push_back(u);
    }
  }
  // Read before the table is built, so it reflects the measurements.
  const double loadAfter = LoadAverage1();

  // The table.
  utsname uts{};
  // The structure starts zeroed, so the names print as empty strings if the call fails. The sample
  // count in the line below is what the latency group really collected, and 0 when it did not run.
  uname(&uts);
  std::printf(
      "\nMachine: %s, %ld cores, kernel %s; load average %.2f before, %.2f after; "
      "%d runs of %.1f s per rate figure, %zu latency samples\n\n",
      uts.machine, sysconf(_SC_NPROCESSORS_ONLN), uts.release, loadBefore, loadAfter, o.Runs,
      o.MeasureMs / 1000.0, panelLatency.StatusMs.size());
  std::printf("| %-44s | %10s | %-30s | %7s | %-18s | %-4s |\n", "figure (median over runs)",
              "panel", "bound", "ratio", "target", "met");
  // Each run of dashes is two longer than its column, 46 for 44, to cover the spaces beside the
  // bars.
  std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(12, '-').c_str(),
              std::string(32, '-').c_str(), std::string(9, '-').c_str(),
              std::string(20, '-').c_str(), std::string(6, '-').c_str());

  using F = std::function<double(const Rates&)>;
  // An empty vector means that the group was not selected, and its rows are left out.
  if (!rates.empty()) {
    const double p1 =
        MedianOf<Rates>(rates, F([](const Rates& r) { return r.Panel1.RatePerDevice; }));
    const double r1 =
        MedianOf<Rates>(rates, F([](const Rates& r) { return r.Ref1.RatePerDevice; }));
    const double p10 =
        MedianOf<Rates>(rates, F([](const Rates& r) { return r.Panel10.RatePerDevice; }));
    const double r10 =
        MedianOf<Rates>(rates, F([](const Rates& r) { return r.Ref10.RatePerDevice; }));
    const double d10 =
        MedianOf<Rates>(rates, F([](const Rates& r) { return r.RefDefault10.RatePerDevice; }));
    Info("exchanges/s per device, 1 device", Fmt("%.1f", p1), Fmt("ideal 333.3", 0),
         Fmt("%.3f", p1 / Ideal));
    Info("  reference loop, 1 device (slack 1 ns)", Fmt("%.1f", r1), Fmt("ideal 333.3", 0),
         Fmt("%.3f", r1 / Ideal));
    // The limit is 0.94 x 333.3 = 313.3 exchanges per second. A median of 320 shows the ratio
    // 0.960 and meets it.
    TargetRow("exchanges/s per device, 10 devices", Fmt("%.1f", p10), Fmt("ideal 333.3", 0),
              Fmt("%.3f", p10 / Ideal), ">= 0.94 x ideal", p10 >= 0.94 * Ideal);
    Info("  reference loop, 10 devices (slack 1 ns)", Fmt("%.1f", r10), Fmt("ideal 333.3", 0),
         Fmt("%.3f", r10 / Ideal));
    Info("  reference loop, 10 devices (default slack)", Fmt("%.1f", d10), Fmt("ideal 333.3", 0),
         Fmt("%.3f", d10 / Ideal));
    const double o10 =
        MedianOf<Rates>(rates, F([](const Rates& r) { return r.RefOptions10.RatePerDevice; }));
    Info("  reference, 10 devices (panel's options)", Fmt("%.1f", o10), Fmt("ideal 333.3", 0),
         Fmt("%.3f", o10 / Ideal));

    const double pc =
        MedianOf<Rates>(rates, F([](const Rates& r) { return r.Panel10.CpuUsPerExchange; }));
    const double rc =
        MedianOf<Rates>(rates, F([](const Rates& r) { return r.Ref10.CpuUsPerExchange; }));
    const double dc =
        MedianOf<Rates>(rates, F([](const Rates& r) { return r.RefDefault10.CpuUsPerExchange; }));
    const double devc =
        MedianOf<Rates>(rates, F([](const Rates& r) { return r.Panel10.DeviceCpuUsPerExchange; }));
    // Paired by run: the panel and the reference ran seconds apart under the same load.
    const double pcRatio = MedianOf<Rates>(
        rates,
        F([](const Rates& r) { return r.Panel10.CpuUsPerExchange / r.Ref10.CpuUsPerExchange; }));
    // The ratio is not the quotient of the two medians in the row. With panel costs 10, 12 and 20
    // and reference costs 10, 10 and 25, the medians 12 and 10 would give 1.2, but the ratios 1.0,
    // 1.2 and 0.8 have the median 1.0, and the target is met.
    TargetRow("CPU us per exchange, panel process, 10 dev.", Fmt("%.1f", pc),
              Fmt("reference (slack 1 ns) %.1f", rc), Fmt("%.3f", pcRatio), "<= reference",
              pcRatio <= 1);
    // This ratio does divide the two medians, unlike the paired ones above and below it.
    Info("  reference loop (default slack)", Fmt("%.1f", dc), Fmt("", 0), Fmt("%.3f", pc / dc));
    const double oc =
        MedianOf<Rates>(rates, F([](const Rates& r) { return r.RefOptions10.CpuUsPerExchange; }));
    const double ocRatio =
        MedianOf<Rates>(rates, F([](const Rates& r) {
                          return r.Panel10.CpuUsPerExchange / r.RefOptions10.CpuUsPerExchange;
                        }));
    Info("  reference (panel's socket options)", Fmt("%.1f", oc), Fmt("", 0), Fmt("%.3f", ocRatio));
    Info("  device processes, per exchange", Fmt("%.1f", devc), Fmt("", 0), Fmt("", 0));
  }

  using P = std::function<double(const ProgramRun&)>;
  // Prints the three rows for one way of running the program. The pointer to member selects X or
  // Offscreen in every run, so both get the same calculation and the same targets.
  const auto programRows = [&](const char* label, const char* rateLabel, const char* switchLabel,
                               ProcessFigures ProgramRun::*which) {
    const double cpu = MedianOf<ProgramRun>(
        programRuns, P([&](const ProgramRun& r) { return (r.*which).CpuUsPerExchange; }));
    // Each run is divided by its own plain loop before the median is taken, so runs under
    // different load can still be compared.
    const double ratio =
        MedianOf<ProgramRun>(programRuns, P([&](const ProgramRun& r) {
                               return (r.*which).CpuUsPerExchange / r.Plain.CpuUsPerExchange;
                             }));
    const double rate = MedianOf<ProgramRun>(
        programRuns, P([&](const ProgramRun& r) { return (r.*which).RatePerDevice; }));
    const double plainCpu = MedianOf<ProgramRun>(
        programRuns, P([](const ProgramRun& r) { return r.Plain.CpuUsPerExchange; }));
    const double ui = MedianOf<ProgramRun>(
        programRuns, P([&](const ProgramRun& r) { return (r.*which).UiCpuUsPerExchange; }));
    const double vol = MedianOf<ProgramRun>(
        programRuns, P([&](const ProgramRun& r) { return (r.*which).VoluntaryPerExchange; }));
    const double inv = MedianOf<ProgramRun>(
        programRuns, P([&](const ProgramRun& r) { return (r.*which).InvoluntaryPerExchange; }));
    const bool ok = !programRuns.empty() && (programRuns[0].*which).Ok;
    TargetRow(label, Fmt("%.1f", cpu), Fmt("plain loop %.1f", plainCpu), Fmt("%.3f", ratio),
              "<= 1.0 x plain", ok && ratio <= 1.0);
    // The limit here is 0.97 x 333.3 = 323.3 per second, tighter than the 0.94 asked of the panel
    // in the rate group.
    TargetRow(rateLabel, Fmt("%.1f", rate), Fmt("ideal 333.3", 0), Fmt("%.3f", rate / Ideal),
              ">= 0.97 x ideal", ok && rate >= 0.97 * Ideal);
    // Voluntary switches are those where a thread gave up the processor to wait, involuntary ones
    // those where the scheduler took it away. Both are counted per exchange.
    Info(switchLabel, Fmt2("%.2f/%.2f", vol, inv), Fmt("UI thread us/exch. %.2f", ui), Fmt("", 0));
  };
  if (!programRuns.empty()) {
    using PR = ProgramRun;
    const double plainRate =
        MedianOf<PR>(programRuns, P([](const PR& r) { return r.Plain.RatePerDevice; }));
    const double plainVol =
        MedianOf<PR>(programRuns, P([](const PR& r) { return r.Plain.VoluntaryPerExchange; }));
    const double plainInv =
        MedianOf<PR>(programRuns, P([](const PR& r) { return r.Plain.InvoluntaryPerExchange; }));
    const double steal = MedianOf<PR>(programRuns, P([](const PR& r) { return r.Steal; }));
    programRows("program under Xvfb: CPU us per exchange", "  under Xvfb: exchanges/s per device",
                "  under Xvfb: switches/exch. wait/preempt", &ProgramRun::X);
    programRows("program offscreen: CPU us per exchange", "  offscreen: exchanges/s per device",
                "  offscreen: switches/exch. wait/preempt", &ProgramRun::Offscreen);
    Info("  plain loop alone (default slack), exch./s", Fmt("%.1f", plainRate),
         Fmt("ideal 333.3", 0), Fmt("%.3f", plainRate / Ideal));
    // The steal share is kept as a fraction, so 0.012 is shown as 1.2 %.
    Info("  plain loop: switches/exch. wait/preempt", Fmt2("%.2f/%.2f", plainVol, plainInv),
         Fmt("hypervisor steal %.1f %%", steal * 100), Fmt("", 0));
    if (!xNote.empty())
      std::printf("%s\n", xNote.c_str());
  }

  if (!panelLatency.StatusMs.empty()) {
    const double ps50 = Median(panelLatency.StatusMs), ps99 = Percentile(panelLatency.StatusMs, 99);
    const double pp50 = Median(panelLatency.PaintMs), pp99 = Percentile(panelLatency.PaintMs, 99);
    const double rl50 = Median(refLatency.StatusMs), rl99 = Percentile(refLatency.StatusMs, 99);
    const double dl50 = Median(refDefaultLatency.StatusMs),
                 dl99 = Percentile(refDefaultLatency.StatusMs, 99);
    Info("change -> status shown ms, median", Fmt("%.2f", ps50), Fmt("ref. noticed %.2f", rl50),
         Fmt("%.3f", ps50 / rl50));
    Info("change -> status shown ms, p99", Fmt("%.2f", ps99), Fmt("ref. noticed %.2f", rl99),
         Fmt("%.3f", ps99 / rl99));
    Info("change -> row repainted ms, median", Fmt("%.2f", pp50), Fmt("ref. noticed %.2f", rl50),
         Fmt("%.3f", pp50 / rl50));
    // The target is a distance and not a ratio: with a reference p99 of 4 ms the limit is 6 ms, so
    // 5.5 ms is met although the ratio column shows 1.375.
    TargetRow("change -> row repainted ms, p99", Fmt("%.2f", pp99), Fmt("ref. noticed %.2f", rl99),
              Fmt("%.3f", pp99 / rl99), "<= ref. p99 + 2 ms", pp99 <= rl99 + 2);
    Info("  reference noticed (default slack), ms", Fmt2("%.2f/%.2f", dl50, dl99),
         Fmt("median/p99", 0), Fmt("", 0));
  }

  if (!rates.empty()) {
    const double se =
        MedianOf<Rates>(rates, F([](const Rates& r) { return r.Panel10.StatusEventsPerSec; }));
    const double ne =
        MedianOf<Rates>(rates, F([](const Rates& r) { return r.Panel10.NotifyEventsPerSec; }));
    const double ue =
        MedianOf<Rates>(rates, F([](const Rates& r) { return r.Panel10.UiEventsPerSec; }));
    // The devices do not change state here, so no status event is due. Comparing a double with 0
    // is exact in this case, because no events give a rate of exactly 0.
    TargetRow("status events/s, 10 devices, unchanged", Fmt("%.1f", se), Fmt("0", 0), Fmt("", 0),
              "0", se == 0);
    Info("  notifications/s reaching the UI thread", Fmt("%.1f", ne), Fmt("rate notices: 20", 0),
         Fmt("%.3f", ne / 20));
    Info("  all events/s handled by the UI thread", Fmt("%.1f", ue), Fmt("", 0), Fmt("", 0));
    const double uc =
        MedianOf<Rates>(rates, F([](const Rates& r) { return r.Panel10.UiCpuMsPerSec; }));
    Info("  UI thread CPU ms/s, 10 devices", Fmt("%.2f", uc), Fmt("", 0), Fmt("", 0));
  }

  if (!stallSounding.empty()) {
    const double sq = Median(stallQuiet), ss = Median(stallSounding);
    // max_element must not be dereferenced on an empty vector. The test above covers stallQuiet as
    // well, since both vectors are filled together.
    const double worstQ = *std::max_element(stallQuiet.begin(), stallQuiet.end());
    const double worstS = *std::max_element(stallSounding.begin(), stallSounding.end());
    // The target applies to the median over the runs; the worst run follows in the next row for
    // information only.
    TargetRow("alarm sounding: UI thread's longest stall ms", Fmt("%.2f", ss),
              Fmt("sound off %.2f", sq), Fmt("%.3f", ss / sq), "< 20 ms", ss < 20);
    Info("  worst run, sound on/off, ms", Fmt2("%.1f/%.1f", worstS, worstQ),
         Fmt("tones played %.0f", alarmTones), Fmt("", 0));
    // Percentile 100 is the largest value, so one helper prints the median, p90 and maximum rows.
    const auto clickRow = [&](const char* label, double p) {
      const double on = Percentile(clickSounding, p), off = Percentile(clickQuiet, p);
      Info(label, Fmt("%.2f", on), Fmt("sound off %.2f", off), Fmt("%.3f", on / off));
    };
    clickRow("click -> frame ms, median, alarm sounding", 50);
    clickRow("click -> frame ms, p90, alarm sounding", 90);
    clickRow("click -> frame ms, max, alarm sounding", 100);
  }

  if (!listOpenStall.empty()) {
    const double open = Median(listOpenStall), closed = Median(listClosedStall);
    TargetRow("alarm list open, 60 alarms: longest stall ms", Fmt("%.2f", open),
              Fmt("list closed %.2f", closed), Fmt("%.3f", open / closed), "< 20 ms", open < 20);
    Info("  lines listed; device / alarm changes", Fmt("%.0f", double(listLines)),
         Fmt2("%.0f / %.0f in all runs", listFlaps, listChanges), Fmt("", 0));
  }
  if (!holdRuns.empty()) {
    using H = std::function<double(const HoldRun&)>;
    // Works for rate and CPU alike through the pointer to member: 100 before and 104 after give
    // 102.
    const auto offMean = [](const HoldRun& r, double RateResult::*field) {
      return (r.OffBefore.*field + r.OffAfter.*field) / 2;
    };
    const double rateOn =
        MedianOf<HoldRun>(holdRuns, H([](const HoldRun& r) { return r.On.RatePerDevice; }));
    const double rateOff = MedianOf<HoldRun>(
        holdRuns, H([&](const HoldRun& r) { return offMean(r, &RateResult::RatePerDevice); }));
    const double rateRatio =
        MedianOf<HoldRun>(holdRuns, H([&](const HoldRun& r) {
                            return r.On.RatePerDevice / offMean(r, &RateResult::RatePerDevice);
                          }));
    // Relative difference of the two measurements with the features off: 100 and 104 give |100 /
    // 104 - 1| = 0.038.
    const double rateSpread = MedianOf<HoldRun>(
        holdRuns, H([](const HoldRun& r) {
          return std::fabs(r.OffBefore.RatePerDevice / r.OffAfter.RatePerDevice - 1);
        }));
    const double cpuOn =
        MedianOf<HoldRun>(holdRuns, H([](const HoldRun& r) { return r.On.CpuUsPerExchange; }));
    const double cpuOff = MedianOf<HoldRun>(
        holdRuns, H([&](const HoldRun& r) { return offMean(r, &RateResult::CpuUsPerExchange); }));
    const double cpuRatio = MedianOf<HoldRun>(holdRuns, H([&](const HoldRun& r) {
                                                return r.On.CpuUsPerExchange /
                                                       offMean(r, &RateResult::CpuUsPerExchange);
                                              }));
    const double cpuSpread = MedianOf<HoldRun>(
        holdRuns, H([](const HoldRun& r) {
          return std::fabs(r.OffBefore.CpuUsPerExchange / r.OffAfter.CpuUsPerExchange - 1);
        }));
    // Unchanged within the spread: the ratio's distance from 1 no larger than the
    // two runs with the features off differ from each other (or 2 %, whichever is more).
    const double rateBound = std::max(rateSpread, 0.02), cpuBound = std::max(cpuSpread, 0.02);
    // With 100 and 104 off and 101 on, the ratio is 101 / 102 = 0.990. Its distance from 1 is
    // 0.010, within the bound of 0.038, so the row is met. The test works both ways: a gain beyond
    // the bound counts as a change too.
    TargetRow("alarm features on: exchanges/s per device", Fmt("%.1f", rateOn),
              Fmt("features off %.1f", rateOff), Fmt("%.3f", rateRatio),
              Fmt("1 +- %.3f", rateBound), std::fabs(rateRatio - 1) <= rateBound);
    TargetRow("alarm features on: CPU us per exchange", Fmt("%.1f", cpuOn),
              Fmt("features off %.1f", cpuOff), Fmt("%.3f", cpuRatio), Fmt("1 +- %.3f", cpuBound),
              std::fabs(cpuRatio - 1) <= cpuBound);
  }

  if (!connectedRuns.empty() || !unreachableRuns.empty()) {
    using A = std::function<double(const AppRun&)>;
    // The window is first painted before the probe starts to wait for the rows, so start times
    // from both kinds of run are pooled. Memory and the shutdown target use the connected runs
    // alone.
    std::vector<AppRun> all = connectedRuns;
    all.insert(all.end(), unreachableRuns.begin(), unreachableRuns.end());
    const double shown = MedianOf<AppRun>(all, A([](const AppRun& r) { return r.ShownMs; }));
    const double peak =
        MedianOf<AppRun>(connectedRuns, A([](const AppRun& r) { return r.PeakMiB; }));
    const double down =
        MedianOf<AppRun>(connectedRuns, A([](const AppRun& r) { return r.ShutdownMs; }));
    const double downU =
        MedianOf<AppRun>(unreachableRuns, A([](const AppRun& r) { return r.ShutdownMs; }));
    // Without at least one good run of each kind, none of the target rows below can show yes.
    const bool appOk = !connectedRuns.empty() && !unreachableRuns.empty();
    TargetRow("start -> window shown ms", Fmt("%.0f", shown), Fmt("300", 0),
              Fmt("%.3f", shown / 300), "< 300 ms", appOk && shown < 300);
    TargetRow("peak memory MiB, 10 devices connected", Fmt("%.1f", peak), Fmt("60", 0),
              Fmt("%.3f", peak / 60), "< 60 MiB", appOk && peak < 60);
    TargetRow("shutdown ms, 10 devices connected", Fmt("%.0f", down), Fmt("200", 0),
              Fmt("%.3f", down / 200), "< 200 ms", appOk && down < 200);
    // The bound is ten connect steps of 100 ms, 1000 ms in all, so a shutdown of 250 ms shows
    // 0.250.
    Info("shutdown ms, 10 devices unreachable", Fmt("%.0f", downU),
         Fmt("10 x 100 ms connect step", 0), Fmt("%.3f", downU / 1000));
    if (!appOk)
      std::printf("\n(program runs failed: %zu connected, %zu unreachable ok)\n",
                  connectedRuns.size(), unreachableRuns.size());
  }

  return 0;
}
