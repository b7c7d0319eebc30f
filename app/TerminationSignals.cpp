// The self-pipe pattern: a signal handler may only do async-signal-safe work, so
// it writes the signal's number into a pipe whose read end the event loop watches.
// Until that loop runs, the signals are blocked rather than caught: a blocked
// signal waits, kills nothing, and start-up can take it between its steps.
#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int CaughtSignals[] = {SIGTERM, SIGINT, SIGHUP};
volatile sig_atomic_t PipeWriteEnd = -1;

void onSignal(int signalNumber) {
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  // A full pipe drops the byte: the signals already queued close the window too.
  [[maybe_unused]] ssize_t n = ::write(PipeWriteEnd, &byte, 1);
  errno = savedErrno;
}

sigset_t caughtSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : CaughtSignals)
    sigaddset(&set, sig);
  return set;
}

}  // namespace

void TerminationSignals::holdDuringStartup() {
  const sigset_t set = caughtSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int TerminationSignals::takeHeldSignal() {
  const sigset_t set = caughtSet();
  const timespec now{};
  const int signalNumber = sigtimedwait(&set, nullptr, &now);
  return signalNumber > 0 ? signalNumber : 0;
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    qWarning("Cannot watch termination signals: no pipe");
    m_pipe[0] = m_pipe[1] = -1;
    // Their default action, rather than none.
    const sigset_t set = caughtSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return;
  }
  PipeWriteEnd = m_pipe[1];
  m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
  connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : CaughtSignals)
    sigaction(sig, &action, nullptr);
  // A signal held during start-up reaches the handler now.
  const sigset_t set = caughtSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

TerminationSignals::~TerminationSignals() {
  for (int sig : CaughtSignals)
    std::signal(sig, SIG_DFL);
  PipeWriteEnd = -1;
  m_notifier.reset();
  for (int& fd : m_pipe) {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }
}

QString TerminationSignals::nameOf(int signalNumber) {
  switch (signalNumber) {
    case SIGTERM:
      return QStringLiteral("SIGTERM");
    case SIGINT:
      return QStringLiteral("SIGINT");
    case SIGHUP:
      return QStringLiteral("SIGHUP");
  }
  return QStringLiteral("signal %1").arg(signalNumber);
}

void TerminationSignals::readPipe() {
  unsigned char byte = 0;
  while (::read(m_pipe[0], &byte, 1) == 1)
    emit received(byte);
}
