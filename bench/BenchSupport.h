// Helpers shared by the benchmark driver: clocks and statistics, CPU time and
// memory of processes, simulated devices in child processes, timer slack, and
// running the Qt event loop for a while.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ProgramProcess.h"

// Steady clock in nanoseconds (CLOCK_MONOTONIC, comparable across processes).
int64_t NowNs();
double NsToMs(int64_t ns);

// p in 0..100, nearest-rank on a sorted copy; 0 for an empty set.
double Percentile(std::vector<double> values, double p);
double Median(std::vector<double> values);

// User + system CPU seconds of this process, and of another one (from /proc).
double ProcessCpuSeconds();
double OtherProcessCpuSeconds(pid_t pid);
// User + system CPU seconds of the calling thread.
double ThreadCpuSeconds();
// Peak resident set of this process in MiB (VmHWM).
double PeakRssMiB();

double LoadAverage1();

// CPU time the hypervisor took from this machine (steal), as a share of all CPU time
// since a sample, from the counters of /proc/stat.
struct StealSample {
  double Steal = 0;
  double Total = 0;
};
StealSample ReadSteal();
double StealShareSince(const StealSample& before);

// Timer slack of the calling thread in nanoseconds (1 = as exact as the kernel can).
void SetThreadTimerSlack(unsigned long ns);

// "127.0.6.<first>" .. "127.0.6.<first + count - 1>".
std::vector<std::string> BenchAddresses(int first, int count);

// Runs the Qt event loop for the given time.
void RunEventsFor(int ms);
// Runs the Qt event loop as the program runs it, until the condition holds
// (checked every 20 ms).
void RunEventLoopUntil(const std::function<bool()>& condition);

// qsw-devsim processes, one per address, on port 10001; stopped by the destructor.
class DevSimProcesses {
public:
  // extraArgs: the devices' state, the same for each (qsw-devsim's options).
  DevSimProcesses(const std::string& program, const std::vector<std::string>& addresses,
                  const std::vector<std::string>& extraArgs = {});
  ~DevSimProcesses();
  bool Ready() const { return m_ready; }
  double CpuSeconds() const;  // all of them together

private:
  std::vector<std::unique_ptr<ProgramProcess>> m_processes;
  bool m_ready = false;
};
