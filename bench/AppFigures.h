// Figures of the whole program (qsw_bench_app, the real start-up and shutdown with
// a probe): start to window shown, peak memory with ten connected devices, and
// shutdown time with ten connected and with ten unreachable devices.
#pragma once

#include <string>
#include <vector>

struct AppRun {
  bool Ok = false;
  double ShownMs = 0;     // process start -> window first painted
  double PeakMiB = 0;     // peak resident set over the whole run
  double ShutdownMs = 0;  // window closed -> process ended
};

// rows: one ticked row per address; waitConnected: hold until every row is
// connected (else until every row's worker runs, for unreachable devices).
AppRun RunAppProbe(const std::string& program, const std::vector<std::string>& rows,
                   bool waitConnected);
