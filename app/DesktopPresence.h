// The panel on the desktop beyond its window: the tray icon where a tray exists
// and desktop notifications where a notification server answers, each unless
// switched off. Without either the panel runs as it would anyway; one line of the
// event log says what the desktop offered.
#pragma once

#include <memory>

#include <QObject>
#include <QString>

class AlarmNotifier;
class MainWindow;
class TrayIcon;

class DesktopPresence : public QObject {
  Q_OBJECT
public:
  // The window must outlive this object.
  DesktopPresence(MainWindow& window, bool trayWanted, bool notificationsWanted,
                  QObject* parent = nullptr);
  ~DesktopPresence() override;

private:
  std::unique_ptr<TrayIcon> m_tray;
  std::unique_ptr<AlarmNotifier> m_notifier;
  QString m_trayWords;
};
