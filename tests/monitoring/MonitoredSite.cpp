// The monitored site of the monitoring tests: configuration files written from the
// shipped rules, the programs started in order and waited for, queries answered.
#include "MonitoredSite.h"

#include "tests/support/Wait.h"

#include <httplib.h>
#include <csignal>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

const char* const PrometheusPath = "/usr/bin/prometheus";
// Debian names the program after its package.
const char* const AlertmanagerPath = "/usr/bin/prometheus-alertmanager";

// A file that can't be opened yields "" and no error, which is why writeFiles() tests the alert
// rules for emptiness.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::pair<std::string, int> hostAndPort(const std::string& address) {
  const size_t colon = address.rfind(':');
  return {address.substr(0, colon), std::stoi(address.substr(colon + 1))};
}

// One readiness probe, which start() repeats through WaitUntil. A refused connection or a timeout
// gives an empty result and counts as not ready yet, and the timeouts keep a hanging program from
// blocking a single probe for long.
bool ready(const std::string& address) {
  const auto [host, port] = hostAndPort(address);
  httplib::Client client(host, port);
  client.set_connection_timeout(std::chrono::seconds(2));
  client.set_read_timeout(std::chrono::seconds(5));
  const auto res = client.Get("/-/ready");
  return res && res->status == 200;
}

// A free port on host, as host:port, or "" when none could be had.
std::string freeAddress(const std::string& host) {
  const int port = freePort(host);
  return port > 0 ? host + ":" + std::to_string(port) : std::string();
}

}  // namespace

// Returns "" when everything needed can be executed, otherwise a sentence the tests print as their
// reason to skip. Alertmanager counts only for a test that asks for it.
std::string missingMonitoringPrograms(bool withAlertmanager) {
  if (access(PrometheusPath, X_OK) != 0 || promtoolPath().empty())
    return "Prometheus is not installed (Debian package prometheus; scripts/install-deps "
           "installs it)";
  if (withAlertmanager && access(AlertmanagerPath, X_OK) != 0)
    return "Alertmanager is not installed (Debian package prometheus-alertmanager; "
           "scripts/install-deps installs it)";
  return {};
}

// Rewrites the durations in the YAML text: with "2s", the line "    for: 5m" becomes "    for:
// 2s". The captured newline and indentation are put back through $1, so the YAML nesting survives.
// They also keep the first pattern off keep_firing_for:, where "for:" follows an underscore and
// not white space. Only a number with a single one-letter unit matches; a compound such as 1h30m
// stays as it is.
std::string rulesWithShortFor(const std::string& rules, const std::string& forDuration,
                              const std::string& keepFiringFor) {
  static const std::regex forLine("(\\n\\s+)for:\\s*[0-9]+[smhdwy]\\b");
  static const std::regex keepLine("(\\n\\s+)keep_firing_for:\\s*[0-9]+[smhdwy]\\b");
  return std::regex_replace(std::regex_replace(rules, forLine, "$1for: " + forDuration), keepLine,
                            "$1keep_firing_for: " + keepFiringFor);
}

// Only stores the settings; files and programs wait for start(). The net is an address prefix
// ending in a dot, since host numbers are appended to it as text. An empty webhook URL means a
// site without Alertmanager.
MonitoredSite::MonitoredSite(std::string net, std::vector<std::string> targets,
                             std::string webhookUrl)
    : m_net(std::move(net)),
      m_webhookUrl(std::move(webhookUrl)),
      m_targets(std::move(targets)),
      m_dir(tempPath("monitored_site")) {}

MonitoredSite::~MonitoredSite() {
  // Prometheus first, so that it sends nothing more to a stopped Alertmanager.
  m_prometheus.reset();
  m_alertmanager.reset();
  m_exporter.reset();
  // Last, because Prometheus and Alertmanager keep their storage in this directory while they run.
  std::filesystem::remove_all(m_dir);
}

// Needs the addresses start() picks, as they are written into the configuration. Returns "" on
// success, otherwise what went wrong.
std::string MonitoredSite::writeFiles() {
  std::filesystem::create_directories(m_dir + "/prometheus");
  std::filesystem::create_directories(m_dir + "/alertmanager");
  const std::string alerts = readText(MONITORING_DIR "/alerts.yaml");
  // The outage test needs keep_firing_for above QswExporterDown's for: plus a
  // scrape and an evaluation, as in the shipped file, with room for a loaded machine.
  const std::string shortened = rulesWithShortFor(alerts, "2s", "20s");
  // An unreadable file and one without a matching duration both end here. Going on would leave the
  // tests waiting out the shipped durations.
  if (alerts.empty() || shortened == alerts)
    return "no for: durations to shorten in " MONITORING_DIR "/alerts.yaml";
  // The temporary stream closes at the end of the statement, so the file is complete before
  // promtool reads it.
  std::ofstream(m_dir + "/alerts.yaml") << shortened;
  // copy_file throws when the target already exists, so this directory takes one writeFiles()
  // only.
  std::filesystem::copy_file(MONITORING_DIR "/rules.yaml", m_dir + "/rules.yaml");

  // The scrape configuration of docs/monitoring.md, with short intervals.
  std::string config =
      "global:\n"
      "  scrape_interval: 1s\n"
      "  scrape_timeout: 1s\n"
      "  evaluation_interval: 1s\n"
      "rule_files: ['" +
      m_dir + "/alerts.yaml', '" + m_dir + "/rules.yaml']\n" +
      probeScrapeConfigs(m_targets, m_exporterAddress);
  if (!m_webhookUrl.empty()) {
    config +=
        "alerting:\n"
        "  alertmanagers:\n"
        "    - static_configs:\n"
        "        - targets: ['" +
        m_alertmanagerAddress + "']\n";
    // One notification per alert and device, sent at once and again on every change.
    std::ofstream(m_dir + "/alertmanager.yml") << "route:\n"
                                                  "  receiver: webhook\n"
                                                  "  group_by: [alertname, instance]\n"
                                                  "  group_wait: 0s\n"
                                                  "  group_interval: 1s\n"
                                                  "  repeat_interval: 1h\n"
                                                  "receivers:\n"
                                                  "  - name: webhook\n"
                                                  "    webhook_configs:\n"
                                                  "      - url: '" +
                                                      m_webhookUrl +
                                                      "'\n"
                                                      "        send_resolved: true\n";
  }
  std::ofstream(m_dir + "/prometheus.yml") << config;

  // Checks the configuration together with the rule files it names, so a mistake shows up as
  // promtool's message and not as a readiness timeout.
  const ProgramRun check =
      runProgram(promtoolPath(), {"check", "config", m_dir + "/prometheus.yml"});
  if (check.exitCode != 0)
    return "promtool check config: " + check.out + check.err;
  return {};
}

// The order matters: addresses go into the files, the files are read by the programs, and
// Prometheus comes last, when its exporter and Alertmanager already answer. After a failure the
// programs already started stay until the destructor, so logs() can still tell why.
std::string MonitoredSite::start() {
  // Hosts 200 to 202 of the net belong to the site; the simulated devices and the webhook receiver
  // of the tests must use others.
  m_exporterAddress = freeAddress(m_net + "200");
  m_prometheusAddress = freeAddress(m_net + "201");
  m_alertmanagerAddress = freeAddress(m_net + "202");
  if (m_exporterAddress.empty() || m_prometheusAddress.empty() || m_alertmanagerAddress.empty())
    return "no free port on " + m_net + "200 to 202";
  if (std::string problem = writeFiles(); !problem.empty())
    return problem;

  if (!startExporter())
    return "the exporter did not start";
  if (!m_webhookUrl.empty()) {
    m_alertmanager = std::make_unique<ProgramProcess>();
    m_alertmanager->start({AlertmanagerPath, "--config.file=" + m_dir + "/alertmanager.yml",
                           "--storage.path=" + m_dir + "/alertmanager",
                           "--web.listen-address=" + m_alertmanagerAddress,
                           // A single instance: no gossip port of its own.
                           "--cluster.listen-address=", "--log.level=warn"});
    if (!WaitUntil([&] { return ready(m_alertmanagerAddress); }, std::chrono::seconds(60)))
      return "Alertmanager did not become ready";
  }
  m_prometheus = std::make_unique<ProgramProcess>();
  m_prometheus->start({PrometheusPath, "--config.file=" + m_dir + "/prometheus.yml",
                       "--storage.tsdb.path=" + m_dir + "/prometheus",
                       "--web.listen-address=" + m_prometheusAddress,
                       // Firing alerts again every second, not every minute, so
                       // one sent before Alertmanager took it is soon sent again.
                       "--rules.alert.resend-delay=1s", "--log.level=warn"});
  if (!WaitUntil([&] { return ready(m_prometheusAddress); }, std::chrono::seconds(60)))
    return "Prometheus did not become ready";
  return {};
}

// Also serves restarts: m_exporterAddress is unchanged, so the running Prometheus finds the new
// process under its old target. If the program can't be started, && skips the wait for its
// "serving on" line.
bool MonitoredSite::startExporter() {
  m_exporter = std::make_unique<ProgramProcess>();
  return m_exporter->start({PROBE_EXE, "--exporter", "--web.listen-address", m_exporterAddress,
                            "--timeout", "1"}) &&
         WaitUntil([&] { return m_exporter->out().contains(QStringLiteral("serving on")); });
}

// SIGKILL gives the exporter no chance to shut down in order. The process object stays, so logs()
// can still read its output until a restart replaces it.
void MonitoredSite::killExporter() {
  if (m_exporter)
    m_exporter->terminate(SIGKILL);
}

bool MonitoredSite::restartExporter() { return startExporter(); }

// Runs an instant query and returns its samples. An empty vector means either no series or a
// failure; only a failure writes to error, and success doesn't clear it, so a caller that polls
// may still hold an older message.
std::vector<QJsonObject> MonitoredSite::query(const std::string& expr, std::string* error) const {
  const auto [host, port] = hostAndPort(m_prometheusAddress);
  httplib::Client client(host, port);
  client.set_read_timeout(std::chrono::seconds(10));
  // Sent as form parameters, so the braces and quotes of PromQL are encoded by the client.
  const auto res = client.Post("/api/v1/query", httplib::Params{{"query", expr}});
  std::vector<QJsonObject> samples;
  if (!res || res->status != 200) {
    if (error)
      *error = res ? res->body : "no answer from Prometheus";
    return samples;
  }
  const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
  // Expects a vector result, whose elements are objects with "metric" and "value"; the elements of
  // a scalar result would turn into empty objects.
  for (const QJsonValue& sample : doc["data"].toObject()["result"].toArray())
    samples.push_back(sample.toObject());
  return samples;
}

// Collects standard error only, from those programs that have been created so far.
std::string MonitoredSite::logs() const {
  std::string text;
  if (m_prometheus)
    text += "prometheus: " + m_prometheus->err().toStdString() + "\n";
  if (m_alertmanager)
    text += "alertmanager: " + m_alertmanager->err().toStdString() + "\n";
  if (m_exporter)
    text += "exporter: " + m_exporter->err().toStdString() + "\n";
  return text;
}
