// Command line of qsw-probe.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "DeviceProbe.h"
#include "HttpServer.h"
#include "TargetFilter.h"

enum class ProbeFormat { Nagios, Json, Prometheus };

struct ProbeOptions {
  std::vector<std::string> addresses;
  ProbeFormat format = ProbeFormat::Nagios;
  uint16_t port = DevicePort;
  std::chrono::milliseconds timeout{2000};
  int concurrency = 128;
  bool serve = false;
  std::vector<ListenAddress> listen;      // where the exporter listens when serve is set
  std::vector<Ipv4Network> allowTargets;  // what /probe may reach; empty: any address
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name; false with a message in error.
bool parseProbeArgs(const std::vector<std::string>& args, ProbeOptions& options,
                    std::string& error);
std::string probeUsage();
