// Runs the probed program once and reads what its probe reports.
#include "bench/AppFigures.h"

#include <cstdio>
#include <sstream>

#include "bench/BenchSupport.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/SettingsWriter.h"

// Writes the settings file, starts the probed program, waits for its end, then subtracts the times
// the probe printed from its own clock readings. An early return leaves Ok false, so a caller
// tests Ok before using a figure.
AppRun RunAppProbe(const std::string& program, const std::vector<std::string>& rows,
                   bool waitConnected) {
  AppRun run;
  // The program reads the settings file beside itself.
  const std::string ini = program + ".ini";
  if (!writeSettingsFile(QString::fromStdString(ini), linkedRows(rows)))
    return run;
  ProgramProcess app;
  const int64_t start = NowNs();
  if (!app.start({program}, {{"QSW_PROBE_ROWS", std::to_string(rows.size())},
                             {"QSW_PROBE_WAIT", waitConnected ? "connected" : "running"}}))
    return run;
  const int status = app.waitForEnd();
  const int64_t ended = NowNs();
  const std::string text = app.out().toStdString();

  std::istringstream lines(text);
  std::string key;
  double value = 0;
  int64_t shownNs = 0, closeNs = 0;
  bool connected = false;
  while (lines >> key >> value) {
    if (key == "shown_ns")
      shownNs = int64_t(value);
    if (key == "close_ns")
      closeNs = int64_t(value);
    if (key == "peak_mib")
      run.PeakMiB = value;
    if (key == "ready")
      connected = value != 0;
  }
  // A time still at 0 means the probe did not print it or did not reach that step.
  if (!shownNs || !closeNs || !connected || status != 0)
    return run;
  // Subtracting across two processes needs NowNs to read CLOCK_MONOTONIC, as the probe does.
  run.ShownMs = NsToMs(shownNs - start);
  run.ShutdownMs = NsToMs(ended - closeNs);
  run.Ok = true;
  return run;
}
