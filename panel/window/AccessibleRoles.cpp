// A factory of accessible interfaces for the indicators and the alarm announcer.
#include "panel/window/AccessibleRoles.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

QAccessibleInterface* panelAccessible(const QString& className, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget)
    return nullptr;
  // A cell that says something (the type cell) reads as a label too; the frame,
  // the strips and the header cells stay what Qt makes of them.
  if (className == QLatin1String("Shape") ||
      (className == QLatin1String("BevelPanel") && !widget->accessibleName().isEmpty()))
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
