// Command line of qsw-probe.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/probe/DeviceProbe.h"
#include "tools/probe/ExporterLog.h"
#include "http/ListenAddress.h"
#include "tools/probe/ResponseThresholds.h"
#include "tools/probe/TargetFilter.h"

// Where --exporter listens when no --web.listen-address is given: loopback, as
// anyone reaching /probe can make the exporter connect where it can reach.
inline constexpr const char* DefaultExporterAddress = "127.0.0.1:9810";

enum class ProbeFormat { Nagios, Json, Prometheus };

struct ProbeOptions {
  std::vector<std::string> addresses;  // dotted quads, probed in this order after the hosts
  std::vector<std::string> hosts;      // -H: names or addresses, to be resolved
  ResponseThresholds thresholds;       // -w, -c
  int verbosity = 0;                   // how many -v
  ProbeFormat format = ProbeFormat::Nagios;
  uint16_t port = DevicePort;
  std::chrono::milliseconds timeout{2000};
  int concurrency = 128;
  bool serve = false;
  std::vector<ListenAddress> listen;      // where the exporter listens when serve is set
  bool systemdSocket = false;             // on the sockets systemd passes instead
  std::string webConfigFile;              // TLS, logins and headers; "" for none
  std::vector<Ipv4Network> allowTargets;  // what /probe may reach; empty: any address
  LogLevel logLevel = LogLevel::Info;     // the exporter's log on stderr
  LogFormat logFormat = LogFormat::Logfmt;
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name; false with a message in error.
bool parseProbeArgs(const std::vector<std::string>& args, ProbeOptions& options,
                    std::string& error);
std::string probeUsage();
