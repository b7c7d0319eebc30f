// SIGTERM, SIGINT and SIGHUP (logout, service stop, Ctrl+C) turned into a Qt
// signal on the UI thread, through a pipe that the signal handler writes to;
// before that (during start-up), held and asked for.
#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

class TerminationSignals : public QObject {
  Q_OBJECT
public:
  // Holds (blocks) the three signals on this thread from here on, and on the
  // threads it starts: during start-up none may end the program by its default
  // action, half-way and without an end line. Start-up asks takeHeldSignal()
  // between its steps; the handlers take over once the window is up.
  static void holdDuringStartup();
  // One of the three signals that came while they were held, taken; 0 if none.
  static int takeHeldSignal();

  // Catches the three signals from here on, and lets held ones through.
  explicit TerminationSignals(QObject* parent = nullptr);
  // Gives the three signals their default action again.
  ~TerminationSignals() override;

  // "SIGTERM", "SIGINT", "SIGHUP", or the number.
  static QString nameOf(int signalNumber);

signals:
  void received(int signalNumber);

private:
  void readPipe();

  int m_pipe[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> m_notifier;
};
