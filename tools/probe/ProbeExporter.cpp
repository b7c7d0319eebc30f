// Request handling of the exporter. Each probe's time limit runs from the moment
// its connection was accepted, so a scrape that waited for a free thread gets no
// more time than one served at once, and none outlives Prometheus's own timeout.
#include "ProbeExporter.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "ProbeOutput.h"

namespace {

using Clock = DeadlineWatch::Clock;

// When the connection now being served was accepted (set by the task queue below).
thread_local Clock::time_point t_acceptedAt;

// A fixed pool like the library's own, which also notes when each connection was
// accepted, for the handler's time limit.
class TimedThreadPool : public httplib::TaskQueue {
public:
  explicit TimedThreadPool(int threads) {
    for (int i = 0; i < threads; ++i)
      m_threads.emplace_back([this] { work(); });
  }

  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(m_lock);
      m_jobs.push_back({std::move(fn), Clock::now()});
    }
    m_ready.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(m_lock);
      m_stopping = true;
    }
    m_ready.notify_all();
    for (std::thread& t : m_threads)
      t.join();
  }

private:
  struct Job {
    std::function<void()> fn;
    Clock::time_point acceptedAt;
  };

  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(m_lock);
        m_ready.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty())
          return;  // stopping, with nothing left to serve
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
      }
      t_acceptedAt = job.acceptedAt;
      job.fn();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_ready;
  std::deque<Job> m_jobs;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

constexpr const char* ExpositionType = "text/plain; version=0.0.4; charset=utf-8";
// Prometheus's own scrape timeout less this much leaves time to send the answer.
constexpr double ScrapeTimeoutMargin = 0.5;
// The library listens with a backlog of 5; a round of many targets at once needs more.
constexpr int ListenBacklog = 1024;
// Scrapes carry no body; a client that sends one gets no more memory than this.
constexpr size_t MaxRequestBody = 64 * 1024;

std::string counterLine(const std::string& name, const std::string& labels, uint64_t value) {
  return name + labels + ' ' + std::to_string(value) + '\n';
}

}  // namespace

ProbeExporter::ProbeExporter(ExporterSettings settings) : m_settings(std::move(settings)) {}

ProbeExporter::~ProbeExporter() { stop(); }

bool ProbeExporter::start(std::string& error) {
  m_server = std::make_unique<httplib::Server>();
  const int threads = m_settings.concurrency;
  m_server->new_task_queue = [threads] { return new TimedThreadPool(threads); };
  // One request per connection: a kept-alive idle connection would hold a thread
  // of the pool that a waiting scrape needs.
  m_server->set_keep_alive_max_count(1);
  m_server->set_read_timeout(std::chrono::seconds(5));
  m_server->set_payload_max_length(MaxRequestBody);  // the library takes any size unless told
  m_server->set_write_timeout(std::chrono::seconds(5));
  m_listenFd = -1;
  m_server->set_socket_options([this](int fd) {
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    m_listenFd = fd;
  });

  m_server->Get("/probe", [this](const httplib::Request& req, httplib::Response& res) {
    handleProbe(req, res);
  });
  m_server->Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(selfMetrics(), ExpositionType);
  });
  m_server->Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "qsw-probe exporter\n"
        "  /probe?target=ADDRESS  metrics of the switcher at ADDRESS\n"
        "  /metrics               metrics of the exporter itself\n",
        "text/plain; charset=utf-8");
  });

  const int port =
      m_settings.port == 0
          ? m_server->bind_to_any_port(m_settings.host)
          : (m_server->bind_to_port(m_settings.host, m_settings.port) ? m_settings.port : -1);
  if (port < 0) {
    error = "cannot listen on " + m_settings.host + ":" + std::to_string(m_settings.port) + ": " +
            std::strerror(errno);
    m_server.reset();
    return false;
  }
  if (m_listenFd >= 0)
    ::listen(m_listenFd, ListenBacklog);  // a second listen() only widens the queue
  m_boundPort = port;
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  return true;
}

void ProbeExporter::stop() {
  if (!m_server)
    return;
  m_server->stop();
  if (m_thread.joinable())
    m_thread.join();
  m_server.reset();
}

void ProbeExporter::handleProbe(const httplib::Request& request, httplib::Response& response) {
  const std::string target = request.get_param_value("target");
  if (!request.has_param("target") || target.empty()) {
    ++m_badRequests;
    response.status = 400;
    response.set_content("the target parameter is missing: /probe?target=ADDRESS\n",
                         "text/plain; charset=utf-8");
    return;
  }
  if (!isProbeAddress(target)) {
    ++m_badRequests;
    response.status = 400;
    response.set_content("target '" + target + "' is not an IPv4 address in dotted-quad form\n",
                         "text/plain; charset=utf-8");
    return;
  }

  double limit = std::chrono::duration<double>(m_settings.timeout).count();
  const std::string scrapeTimeout = request.get_header_value("X-Prometheus-Scrape-Timeout-Seconds");
  if (!scrapeTimeout.empty()) {
    char* end = nullptr;
    const double seconds = std::strtod(scrapeTimeout.c_str(), &end);
    if (end != scrapeTimeout.c_str() && seconds > 0)
      limit = std::min(
          limit, seconds > 2 * ScrapeTimeoutMargin ? seconds - ScrapeTimeoutMargin : seconds / 2);
  }
  const auto deadline = t_acceptedAt + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(limit));
  if (Clock::now() >= deadline) {
    // The scrape waited for a free thread until its time was up: the exporter is
    // short of threads, which says nothing about the device.
    ++m_expired;
    response.status = 503;
    response.set_content("the time limit passed before a thread was free; raise --concurrency\n",
                         "text/plain; charset=utf-8");
    return;
  }

  ++m_inFlight;
  const ProbeResult result = probeDevice(target, m_settings.devicePort, deadline, m_watch);
  --m_inFlight;

  ++m_probes;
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
  response.set_content(prometheusOutput({result}, false), ExpositionType);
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
      "# HELP qsw_exporter_expired_scrapes_total Scrapes whose time limit passed before a thread "
      "was free.\n"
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
    char bound[32];
    std::snprintf(bound, sizeof bound, "%g", DurationBuckets[i]);
    text += counterLine("qsw_exporter_probe_duration_seconds_bucket",
                        std::string("{le=\"") + bound + "\"}", cumulative);
  }
  // Read the count after the buckets: a probe finishing meanwhile may then show in
  // +Inf alone, never in a bucket above the count.
  const uint64_t count = std::max<uint64_t>(m_probes, cumulative);
  text += counterLine("qsw_exporter_probe_duration_seconds_bucket", "{le=\"+Inf\"}", count);
  char sum[32];
  std::snprintf(sum, sizeof sum, "%.6f", double(m_durationMicros) / 1e6);
  text += std::string("qsw_exporter_probe_duration_seconds_sum ") + sum + '\n';
  text += counterLine("qsw_exporter_probe_duration_seconds_count", "", count);
  return text;
}
