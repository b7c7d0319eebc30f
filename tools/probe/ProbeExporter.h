// The Prometheus multi-target exporter: GET /probe?target=ADDRESS probes that
// device and answers its metrics, GET /metrics answers the exporter's own, GET /
// a landing page. HTTP is the bounded server of http/ (libmicrohttpd): requests
// are read on its event thread, and only a request that was read whole and names
// an allowed target takes one of the probe threads, whose number bounds the
// probes in flight.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tools/probe/DeadlineWatch.h"
#include "tools/probe/DeviceProbe.h"
#include "tools/probe/ExporterLog.h"
#include "http/HttpServer.h"
#include "http/WebConfig.h"
#include "tools/probe/TargetFilter.h"
#include "tools/probe/WorkerPool.h"

struct ExporterSettings {
  std::vector<ListenAddress> listen{{"127.0.0.1", 9810}};  // port 0: any free port
  std::vector<int> sockets;  // listening sockets to serve on instead (systemd's); owned then
  uint16_t devicePort = DevicePort;
  std::chrono::milliseconds timeout{2000};  // time limit of one probe
  int concurrency = 128;                    // probes run at once; more wait their turn
  std::vector<Ipv4Network> allowTargets;    // empty: any target
  HttpLimits limits;
  std::shared_ptr<const WebConfig> webConfig;  // TLS, logins, headers; none: plain and open
  ExporterLog* log = nullptr;  // refused requests, 503s and failed probes at debug; none: no log
};

class ProbeExporter {
public:
  explicit ProbeExporter(ExporterSettings settings);
  ~ProbeExporter();
  ProbeExporter(const ProbeExporter&) = delete;
  ProbeExporter& operator=(const ProbeExporter&) = delete;

  // Creates every thread and binds every address; false with the reason in error.
  bool start(std::string& error);
  void stop();
  // Takes a new web configuration for new connections; false with the reason
  // and the old one kept.
  bool reconfigure(std::shared_ptr<const WebConfig> config, std::string& error);
  int port() const { return m_server ? m_server->port() : 0; }
  std::vector<std::string> boundAddresses() const;

  // The exporter's own metrics, as GET /metrics answers them.
  std::string selfMetrics() const;

private:
  void handle(const HttpRequest& request, HttpServer::Reply reply);
  void handleProbe(const HttpRequest& request, HttpServer::Reply reply);
  void logDebug(const std::string& message, const ExporterLog::Fields& fields) const;
  // Answers a request the exporter refuses, and says so in the log.
  void refuse(const HttpRequest& request, const HttpServer::Reply& reply, int status,
              std::string text) const;
  HttpAnswer probe(const std::string& host, const std::string& peer,
                   DeadlineWatch::Clock::time_point deadline, DeadlineWatch::Clock::duration limit);

  ExporterSettings m_settings;
  std::unique_ptr<DeadlineWatch> m_watch;
  WorkerPool m_workers;
  std::unique_ptr<HttpServer> m_server;

  // Counters of /metrics; durations in microseconds, histogram buckets cumulative at render time.
  static constexpr std::array<double, 10> DurationBuckets = {0.005, 0.01, 0.025, 0.05, 0.1,
                                                             0.25,  0.5,  1,     2.5,  5};
  std::atomic<uint64_t> m_probes{0};
  std::array<std::atomic<uint64_t>, std::size(AllProbeFailures)> m_failures{};
  std::atomic<uint64_t> m_badRequests{0};
  std::atomic<uint64_t> m_forbidden{0};
  std::atomic<uint64_t> m_expired{0};
  std::atomic<int> m_inFlight{0};
  std::array<std::atomic<uint64_t>, DurationBuckets.size()> m_durationBuckets{};
  std::atomic<uint64_t> m_durationMicros{0};
};
