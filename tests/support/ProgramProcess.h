// A program run as a child process, the way a shell or a desktop starts it: its
// arguments, changes to its environment, stdout and stderr captured to files, a
// termination signal, and its exit status.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "Wait.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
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
  ~ProgramProcess() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }

  bool start(const QString& program, const QStringList& arguments,
             const Environment& changes = {}) {
    if (!m_dir.isValid())
      return false;
    std::vector<std::string> args{program.toStdString()};
    for (const QString& a : arguments)
      args.push_back(a.toStdString());
    const std::string out = outPath().toStdString(), err = errPath().toStdString();
    // Closed on exec: its end of file tells the parent that the child runs the program now.
    // Until then the child may still carry a mask inherited around fork (sanitizer runtimes
    // block every signal there), so a test that waits for a held signal could see it early.
    int execSeen[2];
    if (pipe2(execSeen, O_CLOEXEC) != 0)
      return false;
    m_pid = fork();
    if (m_pid < 0) {
      close(execSeen[0]);
      close(execSeen[1]);
      return false;
    }
    if (m_pid == 0) {
      close(execSeen[0]);
      for (const auto& [name, value] : changes) {
        if (value)
          setenv(name.c_str(), value->c_str(), 1);
        else
          unsetenv(name.c_str());
      }
      const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (outFd < 0 || errFd < 0)
        _exit(126);
      dup2(outFd, 1);
      dup2(errFd, 2);
      std::vector<char*> argv;
      for (auto& a : args)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(execSeen[1]);
    char unused;
    while (read(execSeen[0], &unused, 1) < 0 && errno == EINTR) {}
    close(execSeen[0]);
    return true;
  }

  pid_t pid() const { return m_pid; }

  // True once the program has installed its handler of SIGTERM (its window is up).
  bool catchesTerminate() const { return hasSignalBit("SigCgt:", SIGTERM); }
  // True while the program holds SIGTERM back (blocked: it is starting up).
  bool holdsTerminate() const { return hasSignalBit("SigBlk:", SIGTERM); }

  // The exit status once the process has ended within the limit, else NotEnded.
  int waitForExit(int limitMs = 30000) {
    if (m_pid <= 0)
      return m_status;
    int status = 0;
    if (!WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, limitMs))
      return NotEnded;
    m_pid = -1;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : KilledBase + WTERMSIG(status);
    return m_status;
  }

  // Sends the signal and waits for the end.
  int terminate(int signalNumber = SIGTERM, int limitMs = 30000) {
    if (m_pid > 0)
      kill(m_pid, signalNumber);
    return waitForExit(limitMs);
  }

  QString out() const { return readAll(outPath()); }
  QString err() const { return readAll(errPath()); }

private:
  // The signal's bit in a mask line of the main thread's /proc status.
  bool hasSignalBit(const char* field, int signalNumber) const {
    QFile status(QStringLiteral("/proc/%1/status").arg(m_pid));
    if (m_pid <= 0 || !status.open(QIODevice::ReadOnly))
      return false;
    const qsizetype length = qsizetype(std::strlen(field));
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith(field))
        return (line.mid(length).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1;
    return false;
  }

  QString outPath() const { return m_dir.filePath(QStringLiteral("stdout")); }
  QString errPath() const { return m_dir.filePath(QStringLiteral("stderr")); }
  static QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  QTemporaryDir m_dir;
  pid_t m_pid = -1;
  int m_status = NotEnded;
};
