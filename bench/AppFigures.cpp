// Runs the probed program once and reads what its probe reports.
#include "AppFigures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "BenchSupport.h"

extern char** environ;

AppRun RunAppProbe(const std::string& program, const std::vector<std::string>& rows,
                   bool waitConnected) {
  AppRun run;
  // The program reads the settings file beside itself.
  const std::string ini = program + ".ini";
  if (!WriteRowSettings(ini, rows))
    return run;
  setenv("QSW_PROBE_ROWS", std::to_string(rows.size()).c_str(), 1);
  setenv("QSW_PROBE_WAIT", waitConnected ? "connected" : "running", 1);

  int out[2];
  if (pipe(out) != 0)
    return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string arg0 = program;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  const int64_t start = NowNs();
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return run;
  }
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const int64_t ended = NowNs();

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
  if (!shownNs || !closeNs || !connected || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return run;
  run.ShownMs = NsToMs(shownNs - start);
  run.ShutdownMs = NsToMs(ended - closeNs);
  run.Ok = true;
  return run;
}
