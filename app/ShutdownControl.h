// How a run ends. A close by the operator shows a failed save in the window's
// error box, as always. A close asked for by a termination signal (logout, service
// stop) has nobody to answer a box: the failure is only logged, and the program
// ends with exit code 1. A signal that arrives while the box of an operator's
// close is up closes the box, so that the shutdown never waits for it.
#pragma once

#include <QString>

#include <functional>

class MainWindow;

class ShutdownControl {
public:
  // Takes over the window's error box; the box it had is kept for the operator.
  explicit ShutdownControl(MainWindow& window);

  // A termination signal: closes the window, or, once the event loop has ended
  // and the shutdown runs, the modal box that holds it up.
  void onTerminationSignal(int signalNumber);
  // The event loop has returned; from here on the window is being destroyed.
  void eventLoopEnded() { m_loopEnded = true; }

  bool closedBySignal() const { return m_signal != 0; }
  // "the operator" or the signal's name.
  QString closedBy() const;
  bool saveFailed() const { return m_saveFailed; }
  // 1 when a signal ended the run and the settings could not be saved, else 0.
  int exitCode() const;

private:
  void settingsError(const QString& text);

  MainWindow& m_window;
  std::function<void(const QString& text)> m_operatorBox;
  int m_signal = 0;
  bool m_loopEnded = false;
  bool m_saveFailed = false;
};
