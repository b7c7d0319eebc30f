// qsw-probe and check_qsw: probe switchers once for a monitoring system
// (Nagios/Icinga plugin, JSON, Prometheus text); qsw-probe also serves probes as
// a Prometheus exporter (ExporterMain.cpp).
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <new>
#include <string>
#include <system_error>
#include <sys/resource.h>
#include <vector>

#include "tools/probe/HostResolver.h"
#include "tools/probe/ProbeBatch.h"
#include "tools/probe/ProbeDetails.h"
#include "tools/probe/ExporterMain.h"
#include "tools/probe/ProbeOptions.h"
#include "tools/probe/ProbeOutput.h"
#include "Version.h"

namespace {

constexpr int ExitUnknown = 3;

// Every scrape waiting its turn holds a descriptor, and every probe one more: a
// round of a thousand targets needs more than the usual soft limit of 1024.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int run(int argc, char** argv) {
  // A scraper that hangs up early must end a write with an error, not the program.
  std::signal(SIGPIPE, SIG_IGN);
  ProbeOptions options;
  std::string error;
  if (!parseProbeArgs(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::printf("QSW UNKNOWN - %s (try 'qsw-probe --help')\n", error.c_str());
    return ExitUnknown;
  }
  if (options.help) {
    std::fputs(probeUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("qsw-probe %s\n", QSW_VERSION);
    return 0;
  }
  raiseDescriptorLimit();
  if (options.serve) {
    try {
      return serveExporter(options);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "qsw-probe: %s\n", e.what());
      return 1;
    }
  }

  // A host that does not resolve says nothing about a device: UNKNOWN, as for a
  // bad argument. The lookup keeps to the probe's time limit.
  std::vector<NamedDevice> devices;
  for (const std::string& host : options.hosts) {
    NamedDevice device{host, {}};
    if (!resolveDevice(host, DeadlineWatch::Clock::now() + options.timeout, device.address,
                       error)) {
      std::printf("QSW UNKNOWN - %s\n", error.c_str());
      return ExitUnknown;
    }
    devices.push_back(device);
  }
  for (const std::string& address : options.addresses) {
    NamedDevice device{address, {}};
    parseDeviceAddress(address, device.address);
    devices.push_back(device);
  }

  DeadlineWatch watch;
  const std::vector<ProbeResult> results =
      probeDevices(devices, options.port, options.timeout, options.concurrency, watch);
  switch (options.format) {
    case ProbeFormat::Nagios:
      std::fputs(nagiosOutput(results, options.thresholds, options.timeout).c_str(), stdout);
      std::fputs(probeDetails(results, options.verbosity).c_str(), stdout);
      return int(overallState(results, options.thresholds));
    case ProbeFormat::Json:
      std::fputs(jsonOutput(results).c_str(), stdout);
      return 0;
    case ProbeFormat::Prometheus:
      std::fputs(prometheusOutput(results, true).c_str(), stdout);
      return 0;
  }
  return ExitUnknown;
}

}  // namespace

int main(int argc, char** argv) {
  // Out of threads or memory (a pids limit, ulimit -v): one plugin line and
  // UNKNOWN, not an abort. The exporter makes its threads before it says it
  // serves and ends with status 1 when it cannot.
  try {
    return run(argc, argv);
  } catch (const std::system_error& e) {
    std::printf("QSW UNKNOWN - cannot start a thread: %s (try a lower --concurrency)\n",
                e.code().message().c_str());
  } catch (const std::bad_alloc&) {
    std::printf("QSW UNKNOWN - out of memory\n");
  }
  std::fflush(stdout);
  return ExitUnknown;
}
