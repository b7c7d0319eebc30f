// Request handling of the exporter. Each probe's time limit runs from the moment
// its connection was accepted, so none outlives Prometheus's own timeout, and a
// scrape left with too little of it is refused rather than blamed on the device.
#include "tools/probe/ProbeExporter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "protocol/Frame.h"
#include "protocol/StatusMetrics.h"
#include "tools/probe/HostResolver.h"
#include "tools/probe/ProbeOutput.h"
#include "tools/probe/ProbeTarget.h"
#include "tools/probe/ProcessMetrics.h"
#include "Version.h"

namespace {

using Clock = DeadlineWatch::Clock;

constexpr const char* ExpositionType = "text/plain; version=0.0.4; charset=utf-8";
// Prometheus's own scrape timeout less this much leaves time to send the answer.
constexpr double ScrapeTimeoutMargin = 0.5;
// A probe given less time than this could not tell a slow device from a dead
// one: a connect and one reply within the device layer's own limits.
constexpr auto ConnectAndReply = ConnectTimeLimit + FrameTimeLimit;

const char* const LandingPage = R"(<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>qsw-probe exporter</title></head>
<body>
<h1>qsw-probe exporter</h1>
<p>Version )" QSW_VERSION R"(. Probes 2x1 switchers for Prometheus.</p>
<ul>
<li><a href="metrics">/metrics</a>: metrics of the exporter itself</li>
<li>/probe?target=HOST: metrics of the switcher at HOST (a name or an address, :10001 optional)</li>
</ul>
<form action="probe" method="get">
<label>Target (name or address) <input type="text" name="target" placeholder="192.0.2.10"></label>
<input type="submit" value="Probe">
</form>
</body>
</html>
)";

std::string counterLine(const std::string& name, const std::string& labels, uint64_t value) {
  return name + labels + ' ' + std::to_string(value) + '\n';
}

HttpAnswer textAnswer(int status, std::string text) {
  return {status, "text/plain; charset=utf-8", std::move(text)};
}

}  // namespace

ProbeExporter::ProbeExporter(ExporterSettings settings) : m_settings(std::move(settings)) {}

ProbeExporter::~ProbeExporter() { stop(); }

bool ProbeExporter::start(std::string& error) {
  // Every thread exists before the exporter says it serves, so a shortage of
  // threads or memory is a failed start, not a crash after it.
  try {
    m_watch = std::make_unique<DeadlineWatch>();
  } catch (const std::system_error& e) {
    error = std::string("cannot create the deadline thread: ") + e.code().message();
    return false;
  }
  if (!m_workers.start(m_settings.concurrency, error)) {
    m_watch.reset();
    return false;
  }
  m_server = std::make_unique<HttpServer>(
      m_settings.limits,
      [this](const HttpRequest& request, HttpServer::Reply reply) {
        handle(request, std::move(reply));
      },
      [this](const HttpRequest& request, int status, const std::string& why) {
        logDebug("refused request", {{"status", std::to_string(status)},
                                     {"method", request.method},
                                     {"path", request.path},
                                     {"peer", request.peer},
                                     {"reason", why}});
      });
  m_server->setWebConfig(m_settings.webConfig);
  if (!(m_settings.sockets.empty() ? m_server->start(m_settings.listen, error)
                                   : m_server->startOnSockets(m_settings.sockets, error))) {
    m_server.reset();
    m_workers.stop();
    m_watch.reset();
    return false;
  }
  return true;
}

bool ProbeExporter::reconfigure(std::shared_ptr<const WebConfig> config, std::string& error) {
  if (!m_server) {
    error = "the exporter is not serving";
    return false;
  }
  return m_server->reconfigure(std::move(config), error);
}

void ProbeExporter::stop() {
  // The probes queued or running answer first; their connections wait for it.
  m_workers.stop();
  if (m_server)
    m_server->stop();
  m_server.reset();
  m_watch.reset();
}

std::vector<std::string> ProbeExporter::boundAddresses() const {
  return m_server ? m_server->boundAddresses() : std::vector<std::string>{};
}

void ProbeExporter::logDebug(const std::string& message, const ExporterLog::Fields& fields) const {
  if (m_settings.log)
    m_settings.log->write(LogLevel::Debug, message, fields);
}

void ProbeExporter::refuse(const HttpRequest& request, const HttpServer::Reply& reply, int status,
                           std::string text) const {
  if (m_settings.log && m_settings.log->enabled(LogLevel::Debug)) {
    std::string reason = text;
    while (!reason.empty() && reason.back() == '\n')
      reason.pop_back();
    logDebug("refused request", {{"status", std::to_string(status)},
                                 {"path", request.path},
                                 {"target", request.param("target")},
                                 {"peer", request.peer},
                                 {"reason", reason}});
  }
  reply(textAnswer(status, std::move(text)));
}

void ProbeExporter::handle(const HttpRequest& request, HttpServer::Reply reply) {
  if (request.path == "/probe")
    handleProbe(request, std::move(reply));
  else if (request.path == "/metrics")
    reply({200, ExpositionType, selfMetrics()});
  else if (request.path == "/")
    reply({200, "text/html; charset=utf-8", LandingPage});
  else
    refuse(request, reply, 404, "not found; try / for what this exporter serves\n");
}

void ProbeExporter::handleProbe(const HttpRequest& request, HttpServer::Reply reply) {
  bool given = false;
  const std::string target = request.param("target", &given);
  if (!given || target.empty()) {
    ++m_badRequests;
    refuse(request, reply, 400, "the target parameter is missing: /probe?target=HOST\n");
    return;
  }
  std::string shown = target;
  for (char& c : shown)
    if (uint8_t(c) < 0x20 || c == 0x7f)
      c = '?';
  ProbeTarget parsed;
  std::string why;
  if (!parseProbeTarget(target, parsed, why)) {
    ++m_badRequests;
    refuse(request, reply, 400,
           "target '" + shown + "': " + why + "; expected HOST, HOST:PORT or [IPv6]:PORT\n");
    return;
  }
  if (parsed.port && *parsed.port != m_settings.devicePort) {
    ++m_badRequests;
    refuse(request, reply, 400,
           "target '" + shown + "': the devices listen on port " +
               std::to_string(m_settings.devicePort) + " (--port)\n");
    return;
  }
  // An address is checked at once; a name once it has resolved, on a probe thread.
  DeviceAddress address;
  if (parseDeviceAddress(parsed.host, address) &&
      !targetAllowed(m_settings.allowTargets, address)) {
    ++m_forbidden;
    refuse(request, reply, 403,
           "target " + shown + " is outside the networks of --allow-targets\n");
    return;
  }

  double limit = std::chrono::duration<double>(m_settings.timeout).count();
  const std::string scrapeTimeout = request.header("X-Prometheus-Scrape-Timeout-Seconds");
  if (!scrapeTimeout.empty()) {
    char* end = nullptr;
    const double seconds = std::strtod(scrapeTimeout.c_str(), &end);
    if (end != scrapeTimeout.c_str() && seconds > 0)
      limit = std::min(
          limit, seconds > 2 * ScrapeTimeoutMargin ? seconds - ScrapeTimeoutMargin : seconds / 2);
  }
  // The limit runs from the connection's accept, so a scrape that waited for a
  // probe thread gets no more time than one served at once.
  const auto limitTime =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
  const auto deadline = request.acceptedAt + limitTime;
  // The reply is shared so that it is still at hand when the pool is stopping:
  // a connection left waiting then would stop the server from stopping.
  auto shared = std::make_shared<HttpServer::Reply>(std::move(reply));
  if (!m_workers.post([this, host = parsed.host, peer = request.peer, deadline, limitTime, shared] {
        (*shared)(probe(host, peer, deadline, limitTime));
      }))
    (*shared)(textAnswer(503, "the exporter is stopping\n"));
}

HttpAnswer ProbeExporter::probe(const std::string& host, const std::string& peer,
                                Clock::time_point deadline, Clock::duration limit) {
  const Clock::duration needed = std::min<Clock::duration>(
      limit / 2, std::chrono::duration_cast<Clock::duration>(ConnectAndReply));
  if (deadline - Clock::now() < needed) {
    // Too little time is left to tell a slow device from a dead one: the exporter
    // is short of probe threads, which says nothing about the device.
    ++m_expired;
    logDebug("scrape expired", {{"status", "503"},
                                {"target", host},
                                {"peer", peer},
                                {"reason",
                                 "too little of the time limit was left when a probe "
                                 "thread was free"}});
    return textAnswer(503,
                      "too little of the time limit was left when a probe thread was free; "
                      "raise --concurrency\n");
  }

  ++m_inFlight;
  ProbeResult result;
  DeviceAddress address;
  std::string error;
  const auto start = Clock::now();
  if (!resolveDevice(host, deadline, address, error)) {
    result.address = host;
    result.failure = ProbeFailure::Resolve;
    result.detail = error;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  } else if (!targetAllowed(m_settings.allowTargets, address)) {
    --m_inFlight;
    ++m_forbidden;
    logDebug("refused request", {{"status", "403"},
                                 {"target", host},
                                 {"address", address.text()},
                                 {"peer", peer},
                                 {"reason", "outside the networks of --allow-targets"}});
    return textAnswer(403, "target " + host + " (" + address.text() +
                               ") is outside the networks of --allow-targets\n");
  } else {
    result = probeDevice(address, m_settings.devicePort, deadline, *m_watch);
  }
  --m_inFlight;

  ++m_probes;
  if (!result.up() && m_settings.log && m_settings.log->enabled(LogLevel::Debug)) {
    ExporterLog::Fields fields = {{"target", host},
                                  {"reason", probeFailureName(result.failure)},
                                  {"duration_seconds", metricValue(result.seconds)}};
    if (!result.detail.empty())
      fields.emplace_back("detail", result.detail);
    logDebug("probe failed", fields);
  }
  if (!result.up())
    for (size_t i = 0; i < std::size(AllProbeFailures); ++i)
      if (AllProbeFailures[i] == result.failure)
        ++m_failures[i];
  for (size_t i = 0; i < DurationBuckets.size(); ++i)
    if (result.seconds <= DurationBuckets[i]) {
      ++m_durationBuckets[i];
      break;
    }
  m_durationMicros += uint64_t(result.seconds * 1e6);

  // Prometheus names the target itself (the instance label), so the samples carry no address.
  std::string body = prometheusOutput({result}, false);
  if (!result.up())
    body += std::string(
                "# HELP qsw_probe_failed Why this probe found the device down.\n"
                "# TYPE qsw_probe_failed gauge\n"
                "qsw_probe_failed{reason=\"") +
            probeFailureName(result.failure) + "\"} 1\n";
  return {200, ExpositionType, std::move(body)};
}

std::string ProbeExporter::selfMetrics() const {
  std::string text;
  text +=
      "# HELP qsw_exporter_probes_total Probes the exporter has made.\n"
      "# TYPE qsw_exporter_probes_total counter\n";
  text += counterLine("qsw_exporter_probes_total", "", m_probes);
  text +=
      "# HELP qsw_exporter_probe_failures_total Probes that found the device down, by reason.\n"
      "# TYPE qsw_exporter_probe_failures_total counter\n";
  for (size_t i = 0; i < std::size(AllProbeFailures); ++i)
    text += counterLine("qsw_exporter_probe_failures_total",
                        std::string("{reason=\"") + probeFailureName(AllProbeFailures[i]) + "\"}",
                        m_failures[i]);
  text +=
      "# HELP qsw_exporter_bad_requests_total Probe requests refused for a missing or bad target.\n"
      "# TYPE qsw_exporter_bad_requests_total counter\n";
  text += counterLine("qsw_exporter_bad_requests_total", "", m_badRequests);
  text +=
      "# HELP qsw_exporter_forbidden_targets_total Probe requests refused for a target outside "
      "--allow-targets.\n"
      "# TYPE qsw_exporter_forbidden_targets_total counter\n";
  text += counterLine("qsw_exporter_forbidden_targets_total", "", m_forbidden);
  text +=
      "# HELP qsw_exporter_expired_scrapes_total Scrapes answered 503 because too little of their "
      "time limit was left when a probe thread was free.\n"
      "# TYPE qsw_exporter_expired_scrapes_total counter\n";
  text += counterLine("qsw_exporter_expired_scrapes_total", "", m_expired);
  text +=
      "# HELP qsw_exporter_probes_in_flight Probes running now.\n"
      "# TYPE qsw_exporter_probes_in_flight gauge\n";
  text += "qsw_exporter_probes_in_flight " + std::to_string(m_inFlight.load()) + '\n';
  text +=
      "# HELP qsw_exporter_probe_duration_seconds How long probes took.\n"
      "# TYPE qsw_exporter_probe_duration_seconds histogram\n";
  uint64_t cumulative = 0;
  for (size_t i = 0; i < DurationBuckets.size(); ++i) {
    cumulative += m_durationBuckets[i];
    text += counterLine("qsw_exporter_probe_duration_seconds_bucket",
                        "{le=\"" + metricValue(DurationBuckets[i]) + "\"}", cumulative);
  }
  // Read the count after the buckets: a probe finishing meanwhile may then show in
  // +Inf alone, never in a bucket above the count.
  const uint64_t count = std::max<uint64_t>(m_probes, cumulative);
  text += counterLine("qsw_exporter_probe_duration_seconds_bucket", "{le=\"+Inf\"}", count);
  text += "qsw_exporter_probe_duration_seconds_sum " + metricValue(double(m_durationMicros) / 1e6) +
          '\n';
  text += counterLine("qsw_exporter_probe_duration_seconds_count", "", count);
  text +=
      "# HELP qsw_exporter_build_info The exporter's version.\n"
      "# TYPE qsw_exporter_build_info gauge\n"
      "qsw_exporter_build_info{version=\"" QSW_VERSION "\"} 1\n";
  text += processMetrics();
  return text;
}
