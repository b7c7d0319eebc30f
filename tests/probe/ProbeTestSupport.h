// Helpers of the probe tests: running a program to its end or in the background,
// checking Prometheus text with promtool, and waiting for a condition.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct ProgramRun {
  int exitCode = -1;  // -1 when it did not end by itself within the limit
  std::string out;
  std::string err;
};

// Runs program with args to its end (killed after the limit), with stdin empty.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      std::chrono::milliseconds limit = std::chrono::seconds(30));

// A program in the background, its output in files; killed when the object goes.
class BackgroundProgram {
public:
  BackgroundProgram(const std::string& program, const std::vector<std::string>& args);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;
  bool started() const { return m_pid > 0; }
  bool running();  // false once it has ended
  std::string out() const;
  std::string err() const;

private:
  pid_t m_pid = -1;
  std::string m_out, m_err;
};

// Where promtool is, or "" when it is not installed.
std::string promtoolPath();
// promtool check metrics on the text: "" when it passes, else promtool's words.
std::string promtoolProblems(const std::string& metrics);

// A test failure unless promtool accepts the text; nothing when promtool is missing.
void expectValidExposition(const std::string& metrics);

bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::seconds(10));

// A file name in the test's temporary folder, unique to this process.
std::string tempPath(const std::string& name);

// The "scrape_configs:" section of the multi-target pattern docs/monitoring.md
// shows: job qsw probes each target through the exporter at exporterAddress,
// job qsw_exporter scrapes the exporter's own metrics.
std::string probeScrapeConfigs(const std::vector<std::string>& targets,
                               const std::string& exporterAddress);

// A TCP port that was free on address a moment ago.
int freePort(const std::string& address);
