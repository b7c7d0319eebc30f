// Whole-process figures of the program and the plain loop, taken from outside.
#include "bench/ProgramFigures.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <thread>

#include "bench/BenchSupport.h"
#include "tests/support/Wait.h"

namespace {

// Bytes the devices have received on their connections from the measured client.
// Every exchange of the figures is a 3-byte status poll, so bytes / 3 counts the
// exchanges as the devices saw them. `ss` reads the kernel's per-socket counters.
double DeviceExchanges(const std::vector<std::string>& addresses) {
  std::string sources;
  for (const std::string& address : addresses)
    sources += (sources.empty() ? "src " : " or src ") + address;
  // A loopback connection has a socket at each end, and both show up in ss. Matching source port
  // 10001 keeps only the device's end, so the replies the client receives are not counted.
  const std::string command =
      "ss -tinH state established '( sport = :10001 and ( " + sources + " ) )' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return 0;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    text.append(buffer, n);
  pclose(pipe);
  double bytes = 0;
  const char* const key = "bytes_received:";
  // The counters of all matching sockets are added up: 300 and 600 bytes received give 900 / 3 =
  // 300 exchanges.
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
    bytes += std::atof(text.c_str() + at + std::strlen(key));
  return bytes / 3;
}

// Running totals, so a caller needs the difference of two readings. RunNs already includes
// MainRunNs.
struct ThreadTotals {
  double RunNs = 0;
  double MainRunNs = 0;
  double Voluntary = 0;
  double Involuntary = 0;
};

// Sums over the threads of the process: run time from schedstat (nanoseconds, not
// clock ticks) and the switch counts from status.
ThreadTotals ReadThreads(pid_t pid) {
  ThreadTotals t;
  const std::string base = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(base.c_str());
  if (!dir)
    return t;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.')
      continue;
    const std::string task = base + "/" + entry->d_name;
    double run = 0;
    // The first number in schedstat is the time spent on the CPU. If the thread has ended since
    // readdir listed it, run stays 0.
    std::ifstream(task + "/schedstat") >> run;
    t.RunNs += run;
    // On Linux the main thread's id equals the process id.
    if (std::to_string(pid) == entry->d_name)
      t.MainRunNs = run;
    std::ifstream status(task + "/status");
    std::string line;
    while (std::getline(status, line)) {
      // The name must match at the start of the line, because the nonvoluntary line contains this
      // one's text too. The offsets 24 and 27 are the lengths of the two labels.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        t.Voluntary += std::atof(line.c_str() + 24);
      if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        t.Involuntary += std::atof(line.c_str() + 27);
    }
  }
  closedir(dir);
  return t;
}

// The extra environment entries ("NAME=value") as changes for the runner.
ProgramProcess::Environment EnvironmentChanges(const std::vector<std::string>& extraEnv) {
  ProgramProcess::Environment changes;
  for (const std::string& entry : extraEnv) {
    // Splits at the first '=', so a value may contain more of them: "A=b=c" sets A to "b=c".
    const size_t eq = entry.find('=');
    changes[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return changes;
}

}  // namespace

ProcessFigures AverageOf(const ProcessFigures& a, const ProcessFigures& b) {
  ProcessFigures m;
  // The average counts as valid only if both runs do; the fields are averaged either way, so check
  // Ok first.
  m.Ok = a.Ok && b.Ok;
  m.RatePerDevice = (a.RatePerDevice + b.RatePerDevice) / 2;
  m.CpuUsPerExchange = (a.CpuUsPerExchange + b.CpuUsPerExchange) / 2;
  m.UiCpuUsPerExchange = (a.UiCpuUsPerExchange + b.UiCpuUsPerExchange) / 2;
  m.VoluntaryPerExchange = (a.VoluntaryPerExchange + b.VoluntaryPerExchange) / 2;
  m.InvoluntaryPerExchange = (a.InvoluntaryPerExchange + b.InvoluntaryPerExchange) / 2;
  return m;
}

ProcessFigures MeasureProcess(const std::vector<std::string>& argv,
                              const std::vector<std::string>& environment,
                              const std::vector<std::string>& addresses, int warmUpMs,
                              int measureMs) {
  ProcessFigures f;
  ProgramProcess program;
  if (!program.start(argv, EnvironmentChanges(environment)))
    return f;
  const pid_t pid = program.pid();
  // Start-up work falls before the first reading and so drops out of the differences.
  std::this_thread::sleep_for(std::chrono::milliseconds(warmUpMs));
  const double e0 = DeviceExchanges(addresses);
  const ThreadTotals t0 = ReadThreads(pid);
  const int64_t w0 = NowNs();
  std::this_thread::sleep_for(std::chrono::milliseconds(measureMs));
  // Read in the same order as at the start, so each counter spans about the same interval. This
  // has to come before SIGTERM, as the connections and the /proc entries go away with the process.
  const double e1 = DeviceExchanges(addresses);
  const ThreadTotals t1 = ReadThreads(pid);
  const double seconds = double(NowNs() - w0) / 1e9;
  program.sendSignal(SIGTERM);
  program.waitForEnd();
  const double exchanges = e1 - e0;
  // Without exchanges the divisions below have no meaning, and a zero run time means the threads
  // could not be read.
  if (exchanges <= 0 || t1.RunNs <= 0)
    return f;
  // With 2 devices, 600 exchanges in 3 s give 100 per second per device.
  f.RatePerDevice = exchanges / double(addresses.size()) / seconds;
  // Nanoseconds / 1000 are microseconds: 60,000,000 ns over 600 exchanges is 100 us each.
  f.CpuUsPerExchange = (t1.RunNs - t0.RunNs) / 1000 / exchanges;
  f.UiCpuUsPerExchange = (t1.MainRunNs - t0.MainRunNs) / 1000 / exchanges;
  f.VoluntaryPerExchange = (t1.Voluntary - t0.Voluntary) / exchanges;
  f.InvoluntaryPerExchange = (t1.Involuntary - t0.Involuntary) / exchanges;
  f.Ok = true;
  return f;
}
