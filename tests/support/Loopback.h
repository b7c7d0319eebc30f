// The loopback address blocks of the tests and the benchmarks, named in one place.
// The device port is fixed, so simulated devices are told apart by address, and
// ctest runs test programs and the cases within them side by side: each block
// 127.0.<block>.x belongs to the programs listed beside it, and where a block is
// shared, each of them keeps to hosts of its own (as noted). A new test takes a
// new block or hosts that nothing here lists.
#pragma once

#include <cstdint>
#include <string>

enum class LoopbackBlock : uint8_t {
  Local = 0,          // 127.0.0.1 with ports the system picks; addresses only read as text
  SocketToolkit = 1,  // tests/net: listeners and peers of the socket type
  DeviceLink = 2,     // tests/device: the link's connection (.1 to .99) and notice cases
  DevSim = 3,         // tests/devsim: the simulated device in process and as a program
  Panel = 4,          // tests/panel: window, rows, commands (.100 up), shutdown
  App = 5,            // tests/app: the program as a process and its metrics endpoint
  // bench: simulated devices (.1 up), unreachable rows (.21 up), the alarm's devices (.31 up),
  // the alarm list's flapping devices (.41 up)
  Bench = 6,
  // The fault table (FaultCases.h), each program from a first host of its own:
  // tests/device (.1 up, and .40), tests/panel (.101 up) and tests/devsim (.200 up).
  Faults = 7,
  SettingsIntegrity = 8,  // tests/panel: settings under adverse conditions; qsw-soak (run alone)
  DevSimRange = 9,        // tests/devsim: a --count range from .254 on into the next block
  DevSimRangeEnd = 10,    // the end of that range
  ProbeCli = 11,          // tests/probe: qsw-probe as a program
  ProbeExporter = 12,     // tests/probe: the exporter, ten hosts per case
  Prometheus = 13,        // tests/probe: a real Prometheus scraping the exporter
  // tests/device: link failures (.1 to .21); tests/app: the event log run (.101 up).
  LinkFailure = 14,
  HttpServer = 15,       // tests/http: the servers under hostile clients
  HttpClients = 16,      // tests/http: the sources of many clients
  HttpSlowClients = 17,  // tests/http: the source of clients that hold their sockets
  ProbeResource = 18,    // tests/probe: the exporter's limits
  Journal = 19,          // tests/panel and tests/app: the journal; bench: the journal's figures
  ProbePlugin = 20,      // tests/probe: the monitoring plugin's options
  AlarmAck = 21,         // tests/panel: alarms and their acknowledgement
  ScreenReader = 22,     // tests/app: the program read through the accessibility bus
  AlarmSound = 40,       // tests/panel: the window while the alarm's tone plays
  AlarmManagement = 41,  // tests/panel: silence (.1 up) and the alarm list (.11 up)
  Dashboard = 31,        // tests/monitoring: the dashboard's queries
  Alertmanager = 32,     // tests/monitoring: alerts through a real Alertmanager
  ExporterTls = 43,      // tests/probe: the exporter over TLS with logins
  DocScreenshots = 45,   // tests/panel: the README's pictures (scripts/screenshots)
  AlarmMetrics = 44,     // tests/panel: the alarm figures of the panel's metrics endpoint
  AlarmFilter = 46,      // tests/panel: the chatter filter, first-out and the link alarm
  AlarmHolds = 47,       // tests/panel: shelving and out of service end to end
  NothingListens = 77,   // tests/probe: targets only read as text
};
// Outside 127.0.0.0/16: the probe benchmark's thousand devices on 127.1.0.0/16 and
// 127.2.0.0/16, its exporters on 127.1.10.x.

// "127.0.<block>." (to which a host number is added).
inline std::string loopbackNet(LoopbackBlock block) {
  return "127.0." + std::to_string(int(block)) + ".";
}

// "127.0.<block>.<host>".
inline std::string loopback(LoopbackBlock block, int host) {
  return loopbackNet(block) + std::to_string(host);
}
