// Desktop notifications of new alarms through the freedesktop notification
// service (org.freedesktop.Notifications on the session bus): a new alarm nobody
// has acknowledged, while the panel's window is not the active one, gets a
// notification of urgency "critical" that does not expire, naming the row, the
// device and the alarm, with the action "Квитировать" where the server offers
// actions; that action acknowledges the row's alarms as a click on its indicator
// does. A notification is withdrawn once its alarm is acknowledged or over.
// Every call is asynchronous, so a slow or hung server never holds up the window.
#pragma once

#include <map>
#include <vector>

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include "model/PanelSummary.h"

class MainWindow;
class QDBusPendingCallWatcher;

class AlarmNotifier : public QObject {
  Q_OBJECT
public:
  // The window must outlive this object. Nothing is sent before start().
  AlarmNotifier(MainWindow& window, QDBusConnection bus, QObject* parent = nullptr);

  // Asks the server for its capabilities; ready() tells the outcome.
  void start();

signals:
  // The server answered (available) or not: why not, in words.
  void ready(bool available, const QString& what);

private slots:
  // The server's signals, connected by name.
  void onActionInvoked(uint id, const QString& action);
  void onClosed(uint id, uint reason);

private:
  void onCapabilities(QDBusPendingCallWatcher* call);
  void update();
  void notify(const HornAlarm& alarm);

  MainWindow& m_window;
  QDBusConnection m_bus;
  bool m_actions = false;
  bool m_markup = false;
  std::vector<HornAlarm> m_alarms;
  // Open notifications: the server's id -> the alarm it is about.
  std::map<uint, HornAlarm> m_open;
};
