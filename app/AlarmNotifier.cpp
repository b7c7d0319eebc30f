// The calls and signals of the desktop's notification service
// (org.freedesktop.Notifications, protocol version 1.2), made with QtDBus.
#include "app/AlarmNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "app/EventLog.h"
#include "panel/window/MainWindow.h"

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString AcknowledgeAction = QStringLiteral("acknowledge");
// A server that does not answer the first question in this time counts as none.
constexpr int AnswerLimitMs = 5000;
// The urgency hint's "critical", which servers keep on screen.
constexpr uchar Critical = 2;

// Returns the call with no arguments yet; a method that takes any has them appended with << in the
// order and with the D-Bus types the service declares.
QDBusMessage call(const QString& method) {
  return QDBusMessage::createMethodCall(Service, Path, Interface, method);
}

// Compares only row and kind, so an alarm still matches the copy kept in m_open after its active
// or acknowledged flag has changed.
bool sameAlarm(const HornAlarm& a, const HornAlarm& b) {
  return a.row == b.row && a.kind == b.kind;
}

}  // namespace

AlarmNotifier::AlarmNotifier(MainWindow& window, QDBusConnection bus, QObject* parent)
    : QObject(parent), m_window(window), m_bus(std::move(bus)) {}

// Without a bus ready() is emitted before start() returns, so a receiver has to be connected to it
// beforehand.
void AlarmNotifier::start() {
  if (!m_bus.isConnected()) {
    emit ready(false, QStringLiteral("no session bus"));
    return;
  }
  // As a child of this object the watcher goes when the notifier does, so no late reply reaches a
  // destroyed one.
  auto* watcher = new QDBusPendingCallWatcher(
      m_bus.asyncCall(call(QStringLiteral("GetCapabilities")), AnswerLimitMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, &AlarmNotifier::onCapabilities);
}

void AlarmNotifier::onCapabilities(QDBusPendingCallWatcher* call) {
  // Deferred, because the watcher is the sender of the signal being handled here.
  call->deleteLater();
  const QDBusPendingReply<QStringList> reply = *call;
  if (reply.isError()) {
    emit ready(false, QStringLiteral("no notification server (%1)").arg(reply.error().name()));
    return;
  }
  m_actions = reply.value().contains(QStringLiteral("actions"));
  m_markup = reply.value().contains(QStringLiteral("body-markup"));
  // The signal names are known to the bus only at run time, so the slots are given as text and
  // their parameter types must match the signals' (string and uint).
  m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
  m_bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                SLOT(onClosed(uint, uint)));
  // The starting point for update(): alarms already standing when the server answers are the old
  // list its first comparison is made against.
  m_alarms = hornAlarms(m_window.alarmTick().alarms());
  for (const RowController* row : m_window.rows())
    connect(row, &RowController::stateChanged, this, &AlarmNotifier::update);
  connect(&m_window.alarmTick(), &AlarmTick::alarmsChanged, this, &AlarmNotifier::update);
  emit ready(true, m_actions ? QStringLiteral("with actions") : QStringLiteral("without actions"));
}

// Notifies of what is new against m_alarms, then withdraws what has ended. m_alarms is replaced
// even while the window is active, so an alarm that came up then is no longer new once the
// operator switches away.
void AlarmNotifier::update() {
  std::vector<HornAlarm> now = hornAlarms(m_window.alarmTick().alarms());
  if (!m_window.isActiveWindow())
    for (const HornAlarm& alarm : newUnacknowledged(m_alarms, now))
      notify(alarm);
  // Withdrawn once the alarm is acknowledged or over.
  for (auto it = m_open.begin(); it != m_open.end();) {
    const auto& [id, alarm] = *it;
    bool open = false;
    for (const HornAlarm& current : now)
      open = open || (sameAlarm(current, alarm) && current.active && !current.acknowledged);
    // An alarm that is missing from the new list ends up here as not open, just like one
    // acknowledged or no longer active.
    if (open) {
      ++it;
      continue;
    }
    QDBusMessage close = ::call(QStringLiteral("CloseNotification"));
    close << id;
    m_bus.asyncCall(close);
    // erase() returns the next entry, so the iterator moves on in exactly one place on either
    // path.
    it = m_open.erase(it);
  }
  m_alarms = std::move(now);
}

void AlarmNotifier::notify(const HornAlarm& alarm) {
  const RowState& state = m_window.row(alarm.row).state();
  const AlarmNotice notice = alarmNotice(state, alarm.row, alarm.kind);
  // The protocol takes actions as pairs in one flat list: the key that ActionInvoked sends back,
  // then the label shown.
  QStringList actions;
  if (m_actions)
    actions << AcknowledgeAction << QString::fromUtf8("Квитировать");
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(Critical));
  hints.insert(QStringLiteral("category"), QStringLiteral("device.error"));
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral(QSW_DESKTOP_ID));
  // The 0 after the window title asks for a new notification instead of replacing one.
  QDBusMessage message = ::call(QStringLiteral("Notify"));
  // A device's name comes off the network: where the server reads markup, it is
  // given as text.
  message << m_window.windowTitle() << uint(0) << QStringLiteral(QSW_DESKTOP_ID) << notice.summary
          << (m_markup ? notice.body.toHtmlEscaped() : notice.body) << actions << hints
          << int(0);  // never expires
  auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
  // The alarm is captured by value, since the caller's list is gone when the reply arrives. Only
  // the reply brings the id, so m_open gets its entry here.
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, alarm](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            const QDBusPendingReply<uint> reply = *call;
            if (reply.isError()) {
              qCWarning(lcApp).noquote()
                  << "desktop notification failed:" << reply.error().message();
              return;
            }
            m_open[reply.value()] = alarm;
            // Over or acknowledged while the call was on its way.
            update();
          });
}

// An id not in m_open, such as that of a notification already withdrawn, is ignored.
void AlarmNotifier::onActionInvoked(uint id, const QString& action) {
  const auto it = m_open.find(id);
  if (it == m_open.end() || action != AcknowledgeAction)
    return;
  // The entry stays in m_open; update() withdraws the notification once the alarm shows as
  // acknowledged.
  m_window.alarmTick().acknowledgeRow(it->second.row);
}

// Whatever the reason for closing, only the entry goes: the alarm itself is not acknowledged by
// it.
void AlarmNotifier::onClosed(uint id, uint) { m_open.erase(id); }
