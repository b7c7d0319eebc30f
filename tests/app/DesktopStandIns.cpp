// The notification server and tray watcher the desktop test puts on its bus.
#include "tests/app/DesktopStandIns.h"

#include <QDBusMessage>

// The object is exported before the name is claimed, so a client that sees the name appear can
// already call it. If the export fails, the && leaves the name unclaimed.
bool NotificationServer::registerOn(QDBusConnection bus, QStringList capabilities) {
  m_capabilities = std::move(capabilities);
  return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
         bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

QStringList NotificationServer::GetCapabilities() {
  ++capabilityCalls;
  return m_capabilities;
}

uint NotificationServer::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                const QString& summary, const QString& body,
                                const QStringList& actions, const QVariantMap& hints,
                                int expireTimeout) {
  // A nonzero replacesId is answered unchanged and leaves the counter alone: from a fresh server,
  // calls with 0, 1 and 0 answer 1, 1 and 2.
  const uint id = replacesId != 0 ? replacesId : m_nextId++;
  notified.push_back(
      {appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id});
  return id;
}

// The id is not looked up in notified: an unknown one is recorded and signalled just the same.
void NotificationServer::CloseNotification(uint id) {
  closed.push_back(id);
  emit NotificationClosed(id, 3);  // closed by a call, as the notification protocol numbers it
}

// Qt D-Bus sends the return value and then the non-const reference parameters as the reply's four
// strings, in this order.
QString NotificationServer::GetServerInformation(QString& vendor, QString& version,
                                                 QString& specVersion) {
  vendor = QStringLiteral("test");
  version = QStringLiteral("1");
  specVersion = QStringLiteral("1.2");
  return QStringLiteral("stand-in");
}

bool StatusNotifierWatcher::registerOn(QDBusConnection bus) {
  return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties) &&
         bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

void StatusNotifierWatcher::RegisterStatusNotifierItem(const QString& serviceOrPath) {
  // An item may give an object path instead of a bus name. The caller's name then comes from
  // message(), which holds only during a D-Bus call: "/Item" sent by ":1.5" is stored as ":1.5".
  const QString service =
      serviceOrPath.startsWith(QLatin1Char('/')) ? message().service() : serviceOrPath;
  items << service;
  emit StatusNotifierItemRegistered(service);
}

void StatusNotifierWatcher::RegisterStatusNotifierHost(const QString&) {
  emit StatusNotifierHostRegistered();
}
