// The tray icon and the notifications, and the line that says which there are.
#include "app/DesktopPresence.h"

#include <QDBusConnection>
#include <QSystemTrayIcon>

#include "app/AlarmNotifier.h"
#include "app/EventLog.h"
#include "app/TrayIcon.h"

namespace {

// Settles which desktop helpers exist and reports both outcomes in one log line. The tray half is
// decided in the constructor and kept in m_trayWords. The notification half is known there only
// when notifications are switched off; otherwise the line waits for the notifier's ready signal
// and is put together in its handler.
void logDesktop(const QString& tray, const QString& notifications) {
  qCInfo(lcApp).noquote() << QStringLiteral("desktop: %1; %2").arg(tray, notifications);
}

}  // namespace

DesktopPresence::DesktopPresence(MainWindow& window, bool trayWanted, bool notificationsWanted,
                                 QObject* parent)
    : QObject(parent) {
  if (!trayWanted) {
    m_trayWords = QStringLiteral("no tray icon (--no-tray)");
  } else if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    m_trayWords = QStringLiteral("no tray icon (no system tray)");
  } else {
    m_tray = std::make_unique<TrayIcon>(window);
    m_trayWords = QStringLiteral("tray icon shown");
  }
  if (!notificationsWanted) {
    logDesktop(m_trayWords, QStringLiteral("no notifications (--no-notifications)"));
    return;
  }
  // Made only when wanted, so with notifications switched off no session bus connection is asked
  // for here.
  m_notifier = std::make_unique<AlarmNotifier>(window, QDBusConnection::sessionBus());
  connect(
      m_notifier.get(), &AlarmNotifier::ready, this, [this](bool available, const QString& what) {
        logDesktop(m_trayWords, available ? QStringLiteral("notifications of new alarms, ") + what
                                          : QStringLiteral("no notifications (%1)").arg(what));
      });
  // Started after the connection above, so that an answer given during start() itself still
  // reaches the log.
  m_notifier->start();
}

DesktopPresence::~DesktopPresence() = default;
