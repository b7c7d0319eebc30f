// The plugin's cost per run against check_tcp's, on the same simulated device:
// a Nagios or Icinga server runs a check per device and interval, thousands a
// minute, each a new process. The programs run in turn (one check_qsw, one
// check_tcp, one qsw-probe as the plugin, and again), each with its output to
// /dev/null, so that a change of the machine's load meets all of them alike.
// Prints the median and mean wall time and CPU time (user + system, from the
// kernel's account of the child) per run, and the ratios against check_tcp.
//   qsw_bench_plugin --devsim PATH --check-qsw PATH --probe PATH [--check-tcp PATH] [--runs N]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/ProgramProcess.h"
#include "tests/support/Wait.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A loopback block of the benchmarks' own.
const char* const DeviceAddress = "127.1.20.1";

struct Sample {
  double wall = 0, cpu = 0;  // seconds
  int status = -1;
};

struct Program {
  std::string name;
  std::vector<std::string> command;
  std::vector<Sample> samples;
};

Sample runOnce(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& a : command)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Sample sample;
  const auto start = Clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
      sample.wall = std::chrono::duration<double>(Clock::now() - start).count();
      sample.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
      sample.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return sample;
}

double median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values)
    sum += v;
  return values.empty() ? 0 : sum / double(values.size());
}

std::vector<double> field(const Program& p, double Sample::*member) {
  std::vector<double> values;
  for (const Sample& s : p.samples)
    values.push_back(s.*member);
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  std::string devsim, checkQsw, probe, checkTcp = "/usr/lib/nagios/plugins/check_tcp";
  int runs = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--devsim")
      devsim = value;
    else if (option == "--check-qsw")
      checkQsw = value;
    else if (option == "--probe")
      probe = value;
    else if (option == "--check-tcp")
      checkTcp = value;
    else if (option == "--runs")
      runs = std::max(1, std::stoi(value));
  }
  if (devsim.empty() || checkQsw.empty() || probe.empty()) {
    std::fprintf(stderr,
                 "usage: qsw_bench_plugin --devsim PATH --check-qsw PATH --probe PATH "
                 "[--check-tcp PATH] [--runs N]\n");
    return 2;
  }
  ProgramProcess device;
  if (!device.start({devsim, "--listen", DeviceAddress})) {
    std::fprintf(stderr, "qsw-devsim did not start\n");
    return 1;
  }
  std::vector<Program> programs = {
      {"check_qsw", {checkQsw, "-H", DeviceAddress, "-w", "0.5", "-c", "1"}, {}},
      {"qsw-probe as the plugin", {probe, "-H", DeviceAddress, "-w", "0.5", "-c", "1"}, {}},
  };
  const bool withTcp = access(checkTcp.c_str(), X_OK) == 0;
  if (withTcp)
    programs.push_back(
        {"check_tcp", {checkTcp, "-H", DeviceAddress, "-p", "10001", "-w", "0.5", "-c", "1"}, {}});
  else
    std::printf("check_tcp: not installed (%s; Debian package monitoring-plugins-basic)\n",
                checkTcp.c_str());
  if (!WaitUntil([&] { return runOnce(programs[0].command).status == 0; }, 30000)) {
    std::fprintf(stderr, "check_qsw does not get OK from the simulated device\n");
    return 1;
  }

  for (int r = 0; r < runs; ++r)
    for (Program& p : programs)
      p.samples.push_back(runOnce(p.command));

  std::printf("%d runs each, in turn, against one qsw-devsim at %s\n", runs, DeviceAddress);
  std::printf("%-26s %12s %12s %12s %12s %8s\n", "per run", "wall median", "wall mean",
              "CPU median", "CPU mean", "not OK");
  for (const Program& p : programs) {
    int failed = 0;
    for (const Sample& s : p.samples)
      failed += s.status != 0;
    const auto wall = field(p, &Sample::wall), cpu = field(p, &Sample::cpu);
    std::printf("%-26s %9.2f ms %9.2f ms %9.2f ms %9.2f ms %8d\n", p.name.c_str(),
                median(wall) * 1e3, mean(wall) * 1e3, median(cpu) * 1e3, mean(cpu) * 1e3, failed);
  }
  if (withTcp) {
    const Program& tcp = programs.back();
    for (size_t i = 0; i + 1 < programs.size(); ++i)
      std::printf("%-26s wall %.2f, CPU %.2f times check_tcp's (mean; goal: CPU <= 1.5)\n",
                  programs[i].name.c_str(),
                  mean(field(programs[i], &Sample::wall)) / mean(field(tcp, &Sample::wall)),
                  mean(field(programs[i], &Sample::cpu)) / mean(field(tcp, &Sample::cpu)));
  }
  return 0;
}
