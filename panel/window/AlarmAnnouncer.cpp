// New alarms told to screen readers in the words of the indicator's tool tip.
#include "panel/window/AlarmAnnouncer.h"

#include <QAccessible>

#include "model/RowTexts.h"
#include "panel/alarm/AlarmTick.h"
#include "panel/rows/RowController.h"
#include "panel/window/AccessibleRoles.h"

AlarmAnnouncer::AlarmAnnouncer(const AlarmTick& tick, const RowList& rows, QWidget* window)
    : QWidget(window), m_rows(rows) {
  // Alarms already active at construction are recorded as known, so only those that become active
  // afterwards are announced.
  for (int r = 0; r < RowCount; ++r)
    for (AlarmCondition c : {AlarmCondition::Fan, AlarmCondition::Temperature})
      m_known[size_t(r)][size_t(c)] = tick.alarms().record(r, c).active();
  installAccessibleRoles();
  setObjectName(QStringLiteral("alarmAnnouncer"));
  hide();
  connect(&tick, &AlarmTick::alarmsChanged, this, &AlarmAnnouncer::onAlarmsChanged);
}

// Compares each condition with its remembered state and announces only the change from inactive to
// active; a repeated signal for an alarm that is still active says nothing.
void AlarmAnnouncer::onAlarmsChanged(int row, const RowAlarms& alarms) {
  for (AlarmCondition c : {AlarmCondition::Fan, AlarmCondition::Temperature}) {
    const bool active = alarms[size_t(c)].active();
    if (active && !m_known[size_t(row)][size_t(c)]) {
      // A new alarm is not acknowledged yet: the texts without acknowledgements.
      const RowTexts texts = rowTexts(m_rows[size_t(row)]->state(), row);
      announce((c == AlarmCondition::Fan ? texts.fan : texts.temperature).toolTip());
    }
    // Stored on clearing too, so an alarm that ends and comes back is announced again.
    m_known[size_t(row)][size_t(c)] = active;
  }
}

void AlarmAnnouncer::announce(const QString& text) {
  // The name must be set before the events go out, because a screen reader reacting to them asks
  // for the name then.
  setAccessibleName(text);
  QAccessibleEvent shown(this, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&shown);
  QAccessibleEvent alert(window(), QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
}
