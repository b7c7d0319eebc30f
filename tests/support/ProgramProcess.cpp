// The child-process runner of the tests and the benchmarks: see ProgramProcess.h.
#include "tests/support/ProgramProcess.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/Wait.h"

namespace {

QString readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// This process's environment with the changes applied.
std::vector<std::string> withChanges(const ProgramProcess::Environment& changes) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!changes.count(entry.substr(0, entry.find('='))))
      out.push_back(entry);
  }
  for (const auto& [name, value] : changes)
    if (value)
      out.push_back(name + "=" + *value);
  return out;
}

}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      std::chrono::milliseconds limit) {
  std::vector<std::string> command = {program};
  command.insert(command.end(), args.begin(), args.end());
  ProgramProcess process;
  ProgramRun run;
  if (!process.start(command))
    return run;
  const int status = process.waitForExit(limit);
  if (status == ProgramProcess::NotEnded)
    process.terminate(SIGKILL);
  else if (status < ProgramProcess::KilledBase)
    run.exitCode = status;
  run.out = process.out().toStdString();
  run.err = process.err().toStdString();
  return run;
}

ProgramProcess::~ProgramProcess() {
  if (m_pid > 0 && terminate(SIGTERM, std::chrono::seconds(5)) == NotEnded)
    terminate(SIGKILL);
}

bool ProgramProcess::start(const QString& program, const QStringList& arguments,
                           const Environment& changes) {
  std::vector<std::string> command{program.toStdString()};
  for (const QString& a : arguments)
    command.push_back(a.toStdString());
  return start(command, changes);
}

bool ProgramProcess::start(const std::vector<std::string>& command, const Environment& changes) {
  if (!m_dir.isValid() || command.empty() || m_pid > 0)
    return false;
  // Everything the child needs is made here: after fork a child of a threaded
  // parent may only make async-signal-safe calls.
  std::vector<std::string> args = command, environment = withChanges(changes);
  std::vector<char*> argv, envp;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string in = m_input.toStdString();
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
    const int inFd = open(in.c_str(), O_RDONLY);
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (inFd < 0 || outFd < 0 || errFd < 0)
      _exit(126);
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(execSeen[1]);
  char unused;
  while (read(execSeen[0], &unused, 1) < 0 && errno == EINTR) {}
  close(execSeen[0]);
  m_status = NotEnded;
  return true;
}

int ProgramProcess::waitForExit(std::chrono::milliseconds limit) {
  if (m_pid <= 0)
    return m_status;
  int status = 0;
  if (!WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, limit))
    return NotEnded;
  m_pid = -1;
  m_status = WIFEXITED(status) ? WEXITSTATUS(status) : KilledBase + WTERMSIG(status);
  return m_status;
}

int ProgramProcess::waitForEnd(rusage* usage) {
  if (m_pid <= 0)
    return m_status;
  int status = 0;
  pid_t ended;
  while ((ended = wait4(m_pid, &status, 0, usage)) < 0 && errno == EINTR) {}
  m_pid = -1;
  if (ended < 0)
    return m_status = NotEnded;
  m_status = WIFEXITED(status) ? WEXITSTATUS(status) : KilledBase + WTERMSIG(status);
  return m_status;
}

void ProgramProcess::sendSignal(int signalNumber) {
  if (m_pid > 0)
    kill(m_pid, signalNumber);
}

int ProgramProcess::terminate(int signalNumber, std::chrono::milliseconds limit) {
  sendSignal(signalNumber);
  return waitForExit(limit);
}

QString ProgramProcess::out() const { return readAll(outPath()); }
QString ProgramProcess::err() const { return readAll(errPath()); }

// The signal's bit in a mask line of the main thread's /proc status.
bool ProgramProcess::hasSignalBit(const char* field, int signalNumber) const {
  QFile status(QStringLiteral("/proc/%1/status").arg(m_pid));
  if (m_pid <= 0 || !status.open(QIODevice::ReadOnly))
    return false;
  const qsizetype length = qsizetype(std::strlen(field));
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field))
      return (line.mid(length).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1;
  return false;
}
