// The exporter at scale: 1,000 simulated devices in two qsw-devsim processes
// (900 that answer, 50 silent), 50 more addresses where nothing listens, all
// scraped through qsw-probe --serve the way Prometheus does, many targets at once
// and every request a fresh connection with Prometheus's timeout header. Next to
// it, in the same run, a minimal reference loop that probes the same addresses
// straight on the socket calls with the same number of threads. Prints the wall
// time of a round, the CPU time per probe of each side and their ratio, and the
// exporter's memory over the rounds. Where Debian's prometheus-blackbox-exporter
// is installed, its plain TCP-connect probe of the same addresses, scraped the
// same way, is the peer of the exporter's CPU per probe. A last round scrapes
// 10,000 devices of one qsw-devsim process.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/Wait.h"

namespace {

struct Options {
  std::string devsim, probe;
  int rounds = 10;
  int concurrency = 128;      // the exporter's --concurrency, and the reference's threads
  int scrapers = 200;         // scrapes in flight at once
  bool exporterOnly = false;  // skip the reference and the command line: a long look at memory
  std::string blackbox = "/usr/bin/prometheus-blackbox-exporter";  // skipped when missing
  int large = 10000;  // devices of the last round; 0 skips it
};

constexpr int Live = 900, Silent = 50, Refused = 50;
constexpr int Devices = Live + Silent + Refused;
constexpr int ProbeTimeoutMs = 2000;

std::string addressAt(int index, uint32_t network = 1) {  // 127.1.0.1 onwards
  in_addr a{htonl((127u << 24) | (network << 16) | uint32_t(1 + index))};
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

bool canConnect(const std::string& address, uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  close(fd);
  return ok;
}

double residentMiB(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0)
      return std::stod(line.substr(std::strlen(field))) / 1024.0;
  return 0;
}

// The reference: connect, poll, read 93 bytes, check the sum, say goodbye, close;
// every wait a poll() on the one socket up to the probe's deadline.
bool referenceProbe(const std::string& address) {
  const int64_t deadline = NowNs() + int64_t(ProbeTimeoutMs) * 1000000;
  const auto waitFor = [&](int fd, short events) {
    const int64_t left = (deadline - NowNs()) / 1000000;
    pollfd p{fd, events, 0};
    return left > 0 && poll(&p, 1, int(left)) == 1;
  };
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(10001);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ||
      (errno == EINPROGRESS && waitFor(fd, POLLOUT))) {
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    const uint8_t poll[] = {0x02, 0x01, 0xFF}, bye[] = {0x02, 0x99, 0x67};
    if (error == 0 && send(fd, poll, sizeof poll, MSG_NOSIGNAL) == 3) {
      uint8_t reply[93];
      size_t got = 0;
      while (got < sizeof reply && waitFor(fd, POLLIN)) {
        const ssize_t n = recv(fd, reply + got, sizeof reply - got, 0);
        if (n <= 0)
          break;
        got += size_t(n);
      }
      if (got == sizeof reply && reply[0] == 92) {
        uint8_t sum = 0;
        for (size_t i = 1; i < sizeof reply; ++i)
          sum = uint8_t(sum + reply[i]);
        ok = sum == 0;
      }
      send(fd, bye, sizeof bye, MSG_NOSIGNAL);
    }
  }
  close(fd);
  return ok;
}

struct Round {
  double seconds = 0;
  double cpuSeconds = 0;
  int up = 0, down = 0, errors = 0;
};

// Runs work(i) for every device index on the given number of threads.
void forEachDevice(int threads, const std::function<void(int)>& work, int count = Devices) {
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int i; (i = next++) < count;)
        work(i);
    });
  for (std::thread& t : pool)
    t.join();
}

// One scrape of every target: path(i) is the probe's URL, upLine what its answer
// holds when the target is up.
Round scrapeRound(const std::string& host, int port, pid_t exporter, int scrapers, int count,
                  const std::function<std::string(int)>& path, const std::string& upLine) {
  Round round;
  std::atomic<int> up{0}, down{0}, errors{0};
  const double cpuBefore = OtherProcessCpuSeconds(exporter);
  const int64_t start = NowNs();
  forEachDevice(
      scrapers,
      [&](int i) {
        httplib::Client client(host, port);
        client.set_read_timeout(std::chrono::seconds(15));
        const auto res =
            client.Get(path(i).c_str(), {{"X-Prometheus-Scrape-Timeout-Seconds", "10"}});
        if (!res || res->status != 200)
          ++errors;
        else if (res->body.find(upLine) != std::string::npos)
          ++up;
        else
          ++down;
      },
      count);
  round.seconds = NsToMs(NowNs() - start) / 1000;
  round.cpuSeconds = OtherProcessCpuSeconds(exporter) - cpuBefore;
  round.up = up;
  round.down = down;
  round.errors = errors;
  return round;
}

Round exporterRound(const std::string& host, int port, pid_t exporter, int scrapers,
                    int count = Devices, uint32_t network = 1) {
  return scrapeRound(
      host, port, exporter, scrapers, count,
      [network](int i) { return "/probe?target=" + addressAt(i, network); }, "\nqsw_up 1\n");
}

// The blackbox exporter's TCP-connect probe of the same addresses: a connect and
// a close, less than the exporter's poll and reply.
Round blackboxRound(const std::string& host, int port, pid_t blackbox, int scrapers) {
  return scrapeRound(
      host, port, blackbox, scrapers, Devices,
      [](int i) { return "/probe?module=tcp_connect&target=" + addressAt(i) + ":10001"; },
      "\nprobe_success 1\n");
}

// The probe without HTTP: qsw-probe given every address on its command line, its
// CPU time taken from the kernel's account of the finished child.
Round commandLineRound(const std::string& probe, int concurrency) {
  Round round;
  std::vector<std::string> args = {probe,
                                   "--format",
                                   "json",
                                   "--timeout",
                                   std::to_string(ProbeTimeoutMs / 1000),
                                   "--concurrency",
                                   std::to_string(concurrency)};
  for (int i = 0; i < Devices; ++i)
    args.push_back(addressAt(i));
  const int64_t start = NowNs();
  ProgramProcess run;
  rusage usage{};
  const int status = run.start(args) ? run.waitForEnd(&usage) : ProgramProcess::NotEnded;
  round.seconds = NsToMs(NowNs() - start) / 1000;
  round.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (status != 0)
    round.errors = 1;
  return round;
}

Round referenceRound(int threads) {
  Round round;
  std::atomic<int> up{0}, down{0};
  const double cpuBefore = ProcessCpuSeconds();
  const int64_t start = NowNs();
  forEachDevice(threads, [&](int i) { (referenceProbe(addressAt(i)) ? up : down)++; });
  round.seconds = NsToMs(NowNs() - start) / 1000;
  round.cpuSeconds = ProcessCpuSeconds() - cpuBefore;
  round.up = up;
  round.down = down;
  return round;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--devsim")
      o.devsim = value;
    else if (option == "--probe")
      o.probe = value;
    else if (option == "--rounds")
      o.rounds = std::stoi(value);
    else if (option == "--concurrency")
      o.concurrency = std::stoi(value);
    else if (option == "--scrapers")
      o.scrapers = std::stoi(value);
    else if (option == "--exporter-only")
      o.exporterOnly = value == "1";
    else if (option == "--blackbox")
      o.blackbox = value;
    else if (option == "--large")
      o.large = std::stoi(value);
    else
      return false;
  }
  return !o.devsim.empty() && !o.probe.empty() && o.rounds > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: qsw_bench_probe --devsim PATH --probe PATH [--rounds N] [--concurrency N] "
                 "[--scrapers N] [--exporter-only 1] [--blackbox PATH] [--large N]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  rlimit limit{};  // the reference and the scrapers hold many sockets at once
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  const double loadBefore = LoadAverage1();
  ProgramProcess live, silent, exporter;
  live.start({o.devsim, "--listen", addressAt(0), "--count", std::to_string(Live)});
  silent.start(
      {o.devsim, "--listen", addressAt(Live), "--count", std::to_string(Silent), "--silent"});
  const std::string host = "127.1.10.1";
  const int port = 19810;
  exporter.start({o.probe, "--serve", host + ":" + std::to_string(port), "--timeout",
                  std::to_string(ProbeTimeoutMs / 1000), "--concurrency",
                  std::to_string(o.concurrency)});
  const bool ready = WaitUntil(
      [&] {
        return canConnect(addressAt(0), 10001) && canConnect(addressAt(Live - 1), 10001) &&
               canConnect(addressAt(Live + Silent - 1), 10001) && canConnect(host, uint16_t(port));
      },
      30000);
  if (!ready) {
    std::fprintf(stderr, "the device processes or the exporter did not start\n");
    return 1;
  }

  // The blackbox exporter with one module, a plain TCP connect within the same limit.
  ProgramProcess blackbox;
  bool withBlackbox = false;
  const std::string blackboxHost = "127.1.10.2";
  const int blackboxPort = 19811;
  if (!o.exporterOnly && access(o.blackbox.c_str(), X_OK) == 0) {
    const std::string config = "/tmp/qsw-bench-blackbox-" + std::to_string(getpid()) + ".yml";
    std::ofstream(config) << "modules:\n  tcp_connect:\n    prober: tcp\n    timeout: "
                          << ProbeTimeoutMs / 1000 << "s\n";
    withBlackbox =
        blackbox.start({o.blackbox, "--config.file=" + config,
                        "--web.listen-address=" + blackboxHost + ":" + std::to_string(blackboxPort),
                        "--log.level=error"});
    if (!WaitUntil([&] { return canConnect(blackboxHost, uint16_t(blackboxPort)); }, 30000)) {
      std::fprintf(stderr, "the blackbox exporter did not start; going on without it\n");
      blackbox.terminate();
      withBlackbox = false;
    }
  }

  std::vector<Round> exporterRounds, referenceRounds, commandLineRounds, blackboxRounds;
  std::vector<double> rss;
  for (int r = 0; r < o.rounds; ++r) {
    exporterRounds.push_back(exporterRound(host, port, exporter.pid(), o.scrapers));
    rss.push_back(residentMiB(exporter.pid(), "VmRSS:"));
    if (o.exporterOnly)
      continue;
    if (withBlackbox)
      blackboxRounds.push_back(
          blackboxRound(blackboxHost, blackboxPort, blackbox.pid(), o.scrapers));
    referenceRounds.push_back(referenceRound(o.concurrency));
    commandLineRounds.push_back(commandLineRound(o.probe, o.concurrency));
  }
  blackbox.terminate();

  // The large round: one qsw-devsim process with every device, all answering.
  std::vector<Round> largeRounds;
  if (o.large > 0 && !o.exporterOnly) {
    ProgramProcess many;
    many.start({o.devsim, "--listen", addressAt(0, 2), "--count", std::to_string(o.large)});
    if (WaitUntil(
            [&] {
              return canConnect(addressAt(0, 2), 10001) &&
                     canConnect(addressAt(o.large - 1, 2), 10001);
            },
            120000)) {
      for (int r = 0; r < 3; ++r)
        largeRounds.push_back(exporterRound(host, port, exporter.pid(), o.scrapers, o.large, 2));
    } else {
      std::fprintf(stderr, "qsw-devsim with %d devices did not start\n", o.large);
    }
    many.terminate();
  }
  const double peak = residentMiB(exporter.pid(), "VmHWM:");
  const double loadAfter = LoadAverage1();
  exporter.terminate();
  silent.terminate();
  live.terminate();

  const auto median = [](const std::vector<Round>& rounds, double Round::*field, double scale) {
    std::vector<double> v;
    for (const Round& r : rounds)
      v.push_back(r.*field * scale);
    return Median(v);
  };
  const double exporterUs = median(exporterRounds, &Round::cpuSeconds, 1e6 / Devices);
  const double referenceUs = median(referenceRounds, &Round::cpuSeconds, 1e6 / Devices);
  const double commandLineUs = median(commandLineRounds, &Round::cpuSeconds, 1e6 / Devices);
  const double commandLineWall = median(commandLineRounds, &Round::seconds, 1);
  const double exporterWall = median(exporterRounds, &Round::seconds, 1);
  const double referenceWall = median(referenceRounds, &Round::seconds, 1);

  std::printf("Exporter at scale: %d devices (%d answer, %d silent, %d refused), %d rounds\n",
              Devices, Live, Silent, Refused, o.rounds);
  std::printf(
      "exporter --concurrency %d, %d scrapes in flight, probe limit %d ms; reference: %d threads\n",
      o.concurrency, o.scrapers, ProbeTimeoutMs, o.concurrency);
  std::printf("load average %.2f before, %.2f after; %u cores\n", loadBefore, loadAfter,
              std::thread::hardware_concurrency());
  if (!o.exporterOnly) {
    std::printf("%-28s %12s %12s %8s  %s\n", "figure (median of rounds)", "exporter", "reference",
                "ratio", "target");
    std::printf("%-28s %10.2f s %10.2f s %8.2f  %s\n", "wall time of a round", exporterWall,
                referenceWall, exporterWall / referenceWall, "exporter < 10 s");
    std::printf("%-28s %9.1f us %9.1f us %8.2f  %s\n", "CPU time per probe", exporterUs,
                referenceUs, exporterUs / referenceUs, "ratio <= 1.2");
    std::printf("%-28s %10.2f s %10.2f s %8.2f\n", "  probe alone (no HTTP)", commandLineWall,
                referenceWall, commandLineWall / referenceWall);
    std::printf("%-28s %9.1f us %9.1f us %8.2f  %s\n", "  CPU per probe, no HTTP", commandLineUs,
                referenceUs, commandLineUs / referenceUs,
                "(qsw-probe with every address, start-up included)");
    if (!blackboxRounds.empty()) {
      const double blackboxUs = median(blackboxRounds, &Round::cpuSeconds, 1e6 / Devices);
      std::printf("%-28s %9.1f us %9.1f us %8.2f  %s\n", "CPU per probe vs blackbox", exporterUs,
                  blackboxUs, exporterUs / blackboxUs, "ratio <= 0.5 (blackbox: TCP connect only)");
      std::printf("%-28s %10.2f s %10.2f s\n", "  wall time, blackbox", exporterWall,
                  median(blackboxRounds, &Round::seconds, 1));
    } else {
      std::printf("blackbox exporter: not installed (%s), no peer figure\n", o.blackbox.c_str());
    }
    if (!largeRounds.empty())
      std::printf("%-28s %10.2f s %12s %8s  %s  (%d up, %d down, %d failed in the last)\n",
                  "round of 10,000 devices", median(largeRounds, &Round::seconds, 1), "", "",
                  "< 10 s", largeRounds.back().up, largeRounds.back().down,
                  largeRounds.back().errors);
  } else {
    std::printf("wall time of a round (median) %.2f s, CPU time per probe %.1f us\n", exporterWall,
                exporterUs);
  }
  std::printf("%-28s %10.1f MiB\n", "exporter peak memory", peak);
  std::printf("exporter memory after each round (MiB):");
  for (double m : rss)
    std::printf(" %.1f", m);
  // The first rounds warm up thread stacks and allocator arenas; a leak shows as
  // growth that goes on in the second half.
  const size_t half = rss.size() / 2;
  std::printf("\n  growth over all rounds %+.1f MiB, over the second half %+.1f MiB\n",
              rss.back() - rss.front(), rss.back() - rss[half]);
  int bad = 0;
  for (size_t r = 0; r < exporterRounds.size(); ++r) {
    const Round& e = exporterRounds[r];
    const Round ref = r < referenceRounds.size() ? referenceRounds[r] : Round{0, 0, Live, 0, 0};
    std::printf("round %zu: exporter %d up, %d down, %d failed scrapes; reference %d up, %d down\n",
                r + 1, e.up, e.down, e.errors, ref.up, ref.down);
    if (e.up != Live || e.down != Silent + Refused || e.errors != 0 || ref.up != Live ||
        (r < commandLineRounds.size() && commandLineRounds[r].errors))
      ++bad;
  }
  for (size_t r = 0; r < blackboxRounds.size(); ++r)
    if (blackboxRounds[r].up != Live + Silent || blackboxRounds[r].errors)
      std::printf("blackbox round %zu: %d up, %d down, %d failed scrapes (expected %d up)\n", r + 1,
                  blackboxRounds[r].up, blackboxRounds[r].down, blackboxRounds[r].errors,
                  Live + Silent);
  for (const Round& r : largeRounds)
    if (r.up != o.large || r.errors)
      ++bad;
  if (bad)
    std::printf("%d rounds did not see exactly the devices that answer up\n", bad);
  return bad ? 1 : 0;
}
