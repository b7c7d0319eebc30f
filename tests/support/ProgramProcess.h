// A program run as a child process, the way a shell or a desktop starts it: its
// arguments, changes to its environment, stdin from a file (empty unless told),
// stdout and stderr captured to files, signals, and its exit status. The one
// launcher of the tests and the benchmarks; a program left running is stopped with
// SIGTERM, then SIGKILL when it does not end within 5 seconds.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

class ProgramProcess {
public:
  // Variable name -> value; no value removes the variable.
  using Environment = std::map<std::string, std::optional<std::string>>;

  // The exit status of a process killed by a signal is 1000 + the signal.
  static constexpr int KilledBase = 1000;
  static constexpr int NotEnded = -1;

  ProgramProcess() = default;
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;
  ~ProgramProcess();

  // The file the program reads as its stdin (/dev/null unless set); set before start.
  void setInput(const QString& path) { m_input = path; }

  // Returns once the program runs (its exec has happened), false when it cannot be
  // started. A program without a slash is looked up in PATH.
  bool start(const QString& program, const QStringList& arguments, const Environment& changes = {});
  // The same with the program and its arguments in one list.
  bool start(const std::vector<std::string>& command, const Environment& changes = {});

  pid_t pid() const { return m_pid; }
  bool running() { return m_pid > 0 && waitForExit(0) == NotEnded; }

  // True once the program has installed its handler of SIGTERM (its window is up).
  bool catchesTerminate() const { return hasSignalBit("SigCgt:", SIGTERM); }
  // True while the program holds SIGTERM back (blocked: it is starting up).
  bool holdsTerminate() const { return hasSignalBit("SigBlk:", SIGTERM); }

  // The exit status once the process has ended within the limit, else NotEnded.
  int waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(30));
  int waitForExit(int limitMs) { return waitForExit(std::chrono::milliseconds(limitMs)); }
  // Blocks until the process ends, however long that takes, and returns its exit
  // status: for a benchmark that times the end exactly or wants the child's CPU
  // time from the kernel's account (usage).
  int waitForEnd(rusage* usage = nullptr);
  void sendSignal(int signalNumber);
  // Sends the signal and waits for the end.
  int terminate(int signalNumber = SIGTERM,
                std::chrono::milliseconds limit = std::chrono::seconds(30));
  int terminate(int signalNumber, int limitMs) {
    return terminate(signalNumber, std::chrono::milliseconds(limitMs));
  }

  QString out() const;
  QString err() const;

private:
  bool hasSignalBit(const char* field, int signalNumber) const;
  QString outPath() const { return m_dir.filePath(QStringLiteral("stdout")); }
  QString errPath() const { return m_dir.filePath(QStringLiteral("stderr")); }

  QTemporaryDir m_dir;
  QString m_input = QStringLiteral("/dev/null");
  pid_t m_pid = -1;
  int m_status = NotEnded;
};

struct ProgramRun {
  int exitCode = -1;  // -1 when it did not end by itself within the limit
  std::string out;
  std::string err;
};

// Runs program with args to its end (killed after the limit), with stdin empty.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      std::chrono::milliseconds limit = std::chrono::seconds(30));
