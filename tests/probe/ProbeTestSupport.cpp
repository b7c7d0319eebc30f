// Helpers of the probe tests: see ProbeTestSupport.h.
#include "ProbeTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// tempPath raises this on every call, so two files of the same name in one process still get
// different paths. It is a plain int, so calls from several threads at once would race.
int counter = 0;

}  // namespace

std::string tempPath(const std::string& name) {
  return testing::TempDir() + "probe_" + std::to_string(getpid()) + "_" +
         std::to_string(++counter) + "_" + name;
}

std::string promtoolPath() {
  for (const char* path : {"/usr/bin/promtool", "/usr/local/bin/promtool"})
    if (access(path, X_OK) == 0)
      return path;
  return {};
}

// The text goes through a temporary file because setInput is given a file's path. Call it only
// where promtoolPath() is not empty, as expectValidExposition does.
std::string promtoolProblems(const std::string& metrics) {
  const std::string file = tempPath("metrics.txt");
  // The unnamed stream dies at the end of this statement, which flushes and closes the file before
  // promtool opens it.
  std::ofstream(file) << metrics;
  // promtool reads the metrics from its standard input.
  ProgramProcess promtool;
  promtool.setInput(QString::fromStdString(file));
  std::string problems;
  if (!promtool.start({promtoolPath(), "check", "metrics"}) || promtool.waitForExit() != 0)
    problems = "promtool: " + promtool.out().toStdString() + promtool.err().toStdString();
  unlink(file.c_str());
  return problems;
}

int freePort(const std::string& address) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed port asks the kernel to pick a free one, and getsockname reads back which it chose.
  // The result is -1 when either call fails. The socket is closed before returning, so the port is
  // not reserved for the caller.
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
                               const std::string& exporterAddress, const std::string& jobSettings) {
  std::string list;
  for (const std::string& t : targets)
    list += (list.empty() ? "'" : ", '") + t + "'";
  // The relabelling steps depend on their order: the device address is copied into the target
  // parameter and from there into instance before the last step overwrites __address__ with the
  // exporter's.
  return "scrape_configs:\n"
         "  - job_name: qsw\n"
         "    metrics_path: /probe\n" +
         jobSettings +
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
         "  - job_name: qsw_exporter\n" +
         jobSettings +
         "    static_configs:\n"
         "      - targets: ['" +
         exporterAddress + "']\n";
}
