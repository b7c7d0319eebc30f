#include "ProbeTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::string& in,
            const std::string& out, const std::string& err) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int counter = 0;

}  // namespace

std::string tempPath(const std::string& name) {
  return testing::TempDir() + "probe_" + std::to_string(getpid()) + "_" +
         std::to_string(++counter) + "_" + name;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end)
      return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      std::chrono::milliseconds limit) {
  ProgramRun run;
  const std::string out = tempPath("out"), err = tempPath("err");
  const pid_t pid = spawn(program, args, "/dev/null", out, err);
  if (pid <= 0)
    return run;
  int status = 0;
  if (waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit)) {
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  run.out = readFile(out);
  run.err = readFile(err);
  unlink(out.c_str());
  unlink(err.c_str());
  return run;
}

BackgroundProgram::BackgroundProgram(const std::string& program,
                                     const std::vector<std::string>& args)
    : m_out(tempPath("bg_out")), m_err(tempPath("bg_err")) {
  m_pid = spawn(program, args, "/dev/null", m_out, m_err);
}

BackgroundProgram::~BackgroundProgram() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    if (!waitFor([&] { return waitpid(m_pid, nullptr, WNOHANG) == m_pid; },
                 std::chrono::seconds(10))) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  unlink(m_out.c_str());
  unlink(m_err.c_str());
}

bool BackgroundProgram::running() {
  if (m_pid <= 0)
    return false;
  if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
    m_pid = -1;
    return false;
  }
  return true;
}

std::string BackgroundProgram::out() const { return readFile(m_out); }
std::string BackgroundProgram::err() const { return readFile(m_err); }

std::string promtoolPath() {
  for (const char* path : {"/usr/bin/promtool", "/usr/local/bin/promtool"})
    if (access(path, X_OK) == 0)
      return path;
  return {};
}

std::string promtoolProblems(const std::string& metrics) {
  const std::string file = tempPath("metrics.txt");
  std::ofstream(file) << metrics;
  // promtool reads the metrics from its standard input.
  const std::string out = tempPath("promtool_out"), err = tempPath("promtool_err");
  const pid_t pid = spawn(promtoolPath(), {"check", "metrics"}, file, out, err);
  int status = 0;
  waitpid(pid, &status, 0);
  std::string problems;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    problems = "promtool: " + readFile(out) + readFile(err);
  unlink(file.c_str());
  unlink(out.c_str());
  unlink(err.c_str());
  return problems;
}

int freePort(const std::string& address) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  socklen_t size = sizeof sa;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &size) == 0)
    port = ntohs(sa.sin_port);
  close(fd);
  return port;
}

void expectValidExposition(const std::string& metrics) {
  if (promtoolPath().empty())
    return;
  const std::string problems = promtoolProblems(metrics);
  if (!problems.empty())
    ADD_FAILURE() << problems << "\nin\n" << metrics;
}

std::string probeScrapeConfigs(const std::vector<std::string>& targets,
                               const std::string& exporterAddress) {
  std::string list;
  for (const std::string& t : targets)
    list += (list.empty() ? "'" : ", '") + t + "'";
  return "scrape_configs:\n"
         "  - job_name: qsw\n"
         "    metrics_path: /probe\n"
         "    static_configs:\n"
         "      - targets: [" +
         list +
         "]\n"
         "    relabel_configs:\n"
         "      - source_labels: [__address__]\n"
         "        target_label: __param_target\n"
         "      - source_labels: [__param_target]\n"
         "        target_label: instance\n"
         "      - target_label: __address__\n"
         "        replacement: " +
         exporterAddress +
         "\n"
         "  - job_name: qsw_exporter\n"
         "    static_configs:\n"
         "      - targets: ['" +
         exporterAddress + "']\n";
}
