// The site guide of docs/monitoring.md as a reader pastes it: its Prometheus lines
// go into Debian's own default prometheus.yml where the guide says (below
// rule_files:, at the end of the file), and promtool check config must accept the
// result with the shipped rules; its alertmanager.yml must pass amtool
// check-config. The blocks are found by the HTML comments before them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "ProbeTestSupport.h"

namespace {

const char* const GuidePath = DOCS_DIR "/monitoring.md";
// Debian's prometheus package keeps a pristine copy of its default configuration
// beside the one in /etc, which a site may have changed.
const char* const DebianDefaults[] = {"/usr/share/doc/prometheus/examples/prometheus.yml",
                                      "/etc/prometheus/prometheus.yml"};

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fenced block after "<!-- marker -->", without the list item's indentation
// of its fence; "" when the guide has no such block.
std::string guideBlock(const std::string& guide, const std::string& marker) {
  const size_t at = guide.find("<!-- " + marker + " -->");
  if (at == std::string::npos)
    return {};
  std::istringstream lines(guide.substr(at));
  std::string line, block;
  std::getline(lines, line);  // the marker
  std::getline(lines, line);  // the opening fence
  const size_t indent = line.find("```");
  if (indent == std::string::npos)
    return {};
  while (std::getline(lines, line) && line.find("```") == std::string::npos)
    block += (line.size() > indent ? line.substr(indent) : std::string()) + '\n';
  return block;
}

std::string writeFile(const std::string& name, const std::string& text) {
  const std::string path = tempPath(name);
  std::ofstream(path) << text;
  return path;
}

}  // namespace

TEST(MonitoringGuide, PrometheusLinesPassPromtoolInDebiansDefaultFile) {
  if (promtoolPath().empty())
    GTEST_SKIP() << "promtool is not installed (Debian package prometheus; scripts/install-deps "
                    "installs it)";
  std::string defaults;
  for (const char* path : DebianDefaults)
    if (defaults.empty())
      defaults = readText(path);
  if (defaults.empty())
    GTEST_SKIP() << "Debian's default prometheus.yml is not on this machine";

  const std::string guide = readText(GuidePath);
  std::string rules = guideBlock(guide, "prometheus.yml: below rule_files:");
  const std::string jobs = guideBlock(guide, "prometheus.yml: at the end");
  ASSERT_NE(rules, "") << "no rule_files lines in " << GuidePath;
  ASSERT_NE(jobs, "") << "no scrape jobs in " << GuidePath;
  // The rules where the package installs them are the source tree's here.
  rules = std::regex_replace(rules, std::regex("/usr/share/qsw-probe/"), MONITORING_DIR "/");

  const size_t ruleFiles = defaults.find("\nrule_files:\n");
  ASSERT_NE(ruleFiles, std::string::npos) << defaults;
  std::string merged = defaults;
  merged.insert(ruleFiles + std::string("\nrule_files:\n").size(), rules);
  if (merged.back() != '\n')
    merged += '\n';
  merged += jobs;
  const std::string path = writeFile("guide-prometheus.yml", merged);
  const ProgramRun check = runProgram(promtoolPath(), {"check", "config", path});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err << "\n" << merged;
  // Both rule files were found and loaded, with every rule.
  EXPECT_NE(check.out.find("alerts.yaml\n  SUCCESS: 11 rules found"), std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("rules.yaml\n  SUCCESS: 9 rules found"), std::string::npos) << check.out;

  // The trap the guide avoids: the keys written out again are refused.
  const std::string twice = writeFile("guide-twice.yml", merged + "scrape_configs:\n" + jobs);
  EXPECT_NE(runProgram(promtoolPath(), {"check", "config", twice}).exitCode, 0);
}

TEST(MonitoringGuide, AlertmanagerFilePassesAmtool) {
  const char* const amtool = "/usr/bin/amtool";
  if (access(amtool, X_OK) != 0)
    GTEST_SKIP() << "amtool is not installed (Debian package prometheus-alertmanager; "
                    "scripts/install-deps installs it)";
  const std::string config = guideBlock(readText(GuidePath), "alertmanager.yml");
  ASSERT_NE(config, "") << "no alertmanager.yml in " << GuidePath;
  const std::string path = writeFile("guide-alertmanager.yml", config);
  const ProgramRun check = runProgram(amtool, {"check-config", path});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err << "\n" << config;
  EXPECT_NE(check.out.find("SUCCESS"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find(" - 3 receivers"), std::string::npos) << check.out;
  // Each severity the rules give reaches the receiver the guide says.
  for (const auto& [severity, receiver] :
       {std::pair{"critical", "on-call"}, std::pair{"warning", "operators"},
        std::pair{"info", "log-only"}}) {
    const ProgramRun route = runProgram(
        amtool,
        {"config", "routes", "test", "--config.file=" + path, std::string("severity=") + severity});
    EXPECT_EQ(route.out, std::string(receiver) + "\n") << severity << ": " << route.err;
  }
}
