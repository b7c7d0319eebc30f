// What a desktop offers a program on its session bus, played by the test: a
// notification server that records every call and answers as a real one would,
// and a StatusNotifierWatcher that a tray host has registered with, which is what
// makes Qt's D-Bus tray icon come up.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

struct NotifyCall {
  QString appName;
  uint replacesId = 0;
  QString appIcon;
  QString summary;
  QString body;
  QStringList actions;
  QVariantMap hints;
  int expireTimeout = -1;
  uint id = 0;  // the id answered
};

class NotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
  // Registers itself on the bus as org.freedesktop.Notifications; false when it cannot.
  bool registerOn(QDBusConnection bus, QStringList capabilities);

  int capabilityCalls = 0;
  std::vector<NotifyCall> notified;
  std::vector<uint> closed;

  // As the user's click on one of a notification's actions.
  void invokeAction(uint id, const QString& key) { emit ActionInvoked(id, key); }

public slots:
  QStringList GetCapabilities();
  uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
              const QString& summary, const QString& body, const QStringList& actions,
              const QVariantMap& hints, int expireTimeout);
  void CloseNotification(uint id);
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

signals:
  void ActionInvoked(uint id, const QString& actionKey);
  void NotificationClosed(uint id, uint reason);

private:
  QStringList m_capabilities;
  uint m_nextId = 1;
};

class StatusNotifierWatcher : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
  bool registerOn(QDBusConnection bus);

  // The bus names of the items, as registered (the sender's where the item gave a path).
  QStringList items;
  QStringList registeredItems() const { return items; }
  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }

public slots:
  void RegisterStatusNotifierItem(const QString& serviceOrPath);
  void RegisterStatusNotifierHost(const QString& service);

signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierItemUnregistered(const QString& service);
  void StatusNotifierHostRegistered();
};
