// SIGTERM, SIGINT and SIGHUP (logout, service stop, Ctrl+C) turned into a Qt
// signal on the UI thread, through a pipe that the signal handler writes to.
#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

class TerminationSignals : public QObject {
  Q_OBJECT
public:
  // Catches the three signals from here on.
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
