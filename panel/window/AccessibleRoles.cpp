// A factory of accessible interfaces for the indicators and the alarm announcer.
#include "panel/window/AccessibleRoles.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

QAccessibleInterface* panelAccessible(const QString& className, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget)
    return nullptr;
  if (className == QLatin1String("Shape"))
    return new QAccessibleWidget(widget, QAccessible::StaticText);
  if (className == QLatin1String("AlarmAnnouncer"))
    return new QAccessibleWidget(widget, QAccessible::Notification);
  return nullptr;
}

}  // namespace

void installAccessibleRoles() {
  static const bool installed = [] {
    QAccessible::installFactory(panelAccessible);
    return true;
  }();
  (void)installed;
}
