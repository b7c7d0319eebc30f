/*
 * Routes failed settings saves and termination signals through two flags, the first signal's
 * number and a save failure, from which the error box, the log and the exit code are decided.
 */
#include "app/ShutdownControl.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

#include "app/EventLog.h"
#include "model/LogCategories.h"
#include "panel/window/MainWindow.h"
#include "app/TerminationSignals.h"

ShutdownControl::ShutdownControl(MainWindow& window)
    : m_window(window), m_operatorBox(window.settings().errorBox()) {
  window.settings().setErrorBox([this](const QString& text) { settingsError(text); });
}

void ShutdownControl::onTerminationSignal(int signalNumber) {
  const bool first = m_signal == 0;
  // Set before close(), so that a save failing inside that close already counts as the signal's
  // and opens no box.
  if (first)
    m_signal = signalNumber;
  qCInfo(lcApp).noquote() << TerminationSignals::nameOf(signalNumber)
                          << (first ? "received, closing" : "received again");
  if (!m_loopEnded) {
    m_window.close();
  } else if (QWidget* box = QApplication::activeModalWidget()) {
    // Rejecting ends a dialog's own event loop whatever buttons it has.
    if (auto* dialog = qobject_cast<QDialog*>(box))
      dialog->reject();
    else
      box->close();
  }
}

QString ShutdownControl::closedBy() const {
  return closedBySignal() ? TerminationSignals::nameOf(m_signal) : QStringLiteral("the operator");
}

int ShutdownControl::exitCode() const { return closedBySignal() && m_saveFailed ? 1 : 0; }

void ShutdownControl::settingsError(const QString& text) {
  // Nothing resets this, so a failed save earlier in the run also gives exit code 1 once a signal
  // comes.
  m_saveFailed = true;
  qCWarning(lcSettings).noquote() << "save failed:" << text;
  if (!closedBySignal() && m_operatorBox)
    m_operatorBox(text);
}
