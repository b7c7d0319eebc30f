// Clocks, statistics, process figures and the device processes of the benchmarks.
#include "bench/BenchSupport.h"
#include "tests/support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

// Provides the clock, statistics and kernel counters behind the benchmark figures, and runs the
// simulated devices as child processes. The CPU and steal counters only accumulate, so a figure
// for an interval is the difference of two readings. NowNs also sets the deadlines here, for the
// timed event loop and for device startup. DevSimProcesses starts a child per address, then probes
// each port until it accepts a connection, and only then reports ready.
int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double NsToMs(int64_t ns) { return double(ns) / 1e6; }

double Percentile(std::vector<double> values, double p) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  // The rank counts from 1: with 20 values and p = 99, ceil(19.8) is 20, so the largest value is
  // returned.
  const double rank = std::ceil(p / 100.0 * double(values.size()));
  // p = 0 gives rank 0; without the lower bound the index would wrap below zero.
  const size_t index = size_t(std::clamp(rank, 1.0, double(values.size()))) - 1;
  return values[index];
}

double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // An even count averages the middle two: 1, 2, 4, 10 gives 3.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double ProcessCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Both readings of an interval must come from the same thread, or their difference means nothing.
double ThreadCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double OtherProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold blanks.
  const size_t close = text.rfind(')');
  // An unreadable stat file, as when the process is gone, leaves the text empty and counts as 0.
  if (close == std::string::npos)
    return 0;
  // Skipping the parenthesis and the blank after it makes field 3 the first token, which is why
  // the count starts at 3.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14)
      utime = std::stoull(field);
    if (i == 15)
      stime = std::stoull(field);
  }
  // The fields are in clock ticks: at 100 ticks per second, 250 ticks are 2.5 s.
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double PeakRssMiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

double LoadAverage1() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

StealSample ReadSteal() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  in >> cpu;  // "cpu": the sum over all cores
  StealSample s;
  double value = 0;
  // user nice system idle iowait irq softirq steal (guest time is inside user).
  for (int i = 0; i < 8 && in >> value; ++i) {
    s.Total += value;
    if (i == 7)
      s.Steal = value;
  }
  return s;
}

double StealShareSince(const StealSample& before) {
  const StealSample now = ReadSteal();
  const double total = now.Total - before.Total;
  // If Total went from 1000 to 1400 and Steal from 10 to 30, the share is 20 / 400 = 0.05.
  // Readings within one tick may not differ, hence the guard.
  return total > 0 ? (now.Steal - before.Steal) / total : 0;
}

void SetThreadTimerSlack(unsigned long ns) { prctl(PR_SET_TIMERSLACK, ns, 0, 0, 0); }

std::vector<std::string> BenchAddresses(int first, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i)
    out.push_back(loopback(LoopbackBlock::Bench, first + i));
  return out;
}

void RunEventsFor(int ms) {
  const int64_t end = NowNs() + int64_t(ms) * 1000000;
  while (NowNs() < end)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

void RunEventLoopUntil(const std::function<bool()>& condition) {
  QEventLoop loop;
  QTimer check;
  // The condition runs on the calling thread, between other events. It is first tested after 20
  // ms, even if it already holds.
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (condition())
      loop.quit();
  });
  check.start(20);
  loop.exec();
}

namespace {

bool CanConnect(const std::string& address) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(10001);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
  if (ok) {
    // Say goodbye the way the panel does, so the device drops the link quietly.
    const uint8_t bye[] = {0x02, 0x99, 0x67};
    // MSG_NOSIGNAL keeps a link the device has already closed from ending the benchmark with
    // SIGPIPE.
    [[maybe_unused]] ssize_t n = send(fd, bye, sizeof bye, MSG_NOSIGNAL);
  }
  close(fd);
  return ok;
}

}  // namespace

DevSimProcesses::DevSimProcesses(const std::string& program,
                                 const std::vector<std::string>& addresses,
                                 const std::vector<std::string>& extraArgs) {
  for (const std::string& address : addresses) {
    m_processes.push_back(std::make_unique<ProgramProcess>());
    std::vector<std::string> args = {program, "--listen", address};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // Returning early leaves m_ready false, and the destructor still runs for the children already
    // started.
    if (!m_processes.back()->start(args))
      return;
  }
  // One five-second deadline covers the whole set, not each device; the children start up side by
  // side.
  const int64_t end = NowNs() + 5'000'000'000;
  for (const std::string& address : addresses)
    while (!CanConnect(address)) {
      if (NowNs() > end)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  m_ready = true;
}

DevSimProcesses::~DevSimProcesses() {
  // All asked at once, so they end side by side.
  for (auto& p : m_processes)
    p->sendSignal(SIGTERM);
  for (auto& p : m_processes)
    p->waitForEnd();
}

double DevSimProcesses::CpuSeconds() const {
  double sum = 0;
  // A child that has exited and been reaped adds 0, so the sum can fall between readings.
  for (const auto& p : m_processes)
    sum += OtherProcessCpuSeconds(p->pid());
  return sum;
}
