// The Prometheus multi-target exporter: GET /probe?target=ADDRESS probes that
// device and answers its metrics, GET /metrics answers the exporter's own. HTTP
// is cpp-httplib's server (Debian libcpp-httplib-dev): its blocking handlers on a
// fixed pool of threads suit the blocking receive code of the device layer, and
// the pool size is the bound on probes in flight.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "DeadlineWatch.h"
#include "DeviceProbe.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

struct ExporterSettings {
  std::string host = "127.0.0.1";  // where the exporter listens
  int port = 9810;                 // 0: any free port (see ProbeExporter::port)
  uint16_t devicePort = DevicePort;
  std::chrono::milliseconds timeout{2000};  // time limit of one probe
  int concurrency = 128;                    // scrapes served at once; more wait their turn
};

class ProbeExporter {
public:
  explicit ProbeExporter(ExporterSettings settings);
  ~ProbeExporter();
  ProbeExporter(const ProbeExporter&) = delete;
  ProbeExporter& operator=(const ProbeExporter&) = delete;

  // Binds and serves on a thread of its own; false with the reason in error.
  bool start(std::string& error);
  void stop();
  int port() const { return m_boundPort; }

  // The exporter's own metrics, as GET /metrics answers them.
  std::string selfMetrics() const;

private:
  void handleProbe(const httplib::Request& request, httplib::Response& response);

  ExporterSettings m_settings;
  DeadlineWatch m_watch;
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  int m_boundPort = 0;
  int m_listenFd = -1;  // the library's listening socket, noted while it binds

  // Counters of /metrics; durations in microseconds, histogram buckets cumulative at render time.
  static constexpr std::array<double, 10> DurationBuckets = {0.005, 0.01, 0.025, 0.05, 0.1,
                                                             0.25,  0.5,  1,     2.5,  5};
  std::atomic<uint64_t> m_probes{0};
  std::array<std::atomic<uint64_t>, std::size(AllProbeFailures)> m_failures{};
  std::atomic<uint64_t> m_badRequests{0};
  std::atomic<uint64_t> m_expired{0};
  std::atomic<int> m_inFlight{0};
  std::array<std::atomic<uint64_t>, DurationBuckets.size()> m_durationBuckets{};
  std::atomic<uint64_t> m_durationMicros{0};
};
