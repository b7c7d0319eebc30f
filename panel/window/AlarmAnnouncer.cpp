// New alarms told to screen readers in the words of the indicator's tool tip.
#include "panel/window/AlarmAnnouncer.h"

#include <algorithm>

#include <QAccessible>

#include "model/RowTexts.h"
#include "panel/alarm/AlarmTick.h"
#include "panel/rows/RowController.h"
#include "panel/window/AccessibleRoles.h"

AlarmAnnouncer::AlarmAnnouncer(const AlarmTick& tick, const RowList& rows, QWidget* window)
    : QWidget(window), m_tick(tick), m_rows(rows), m_known(tick.activeAlarms()) {
  installAccessibleRoles();
  setObjectName(QStringLiteral("alarmAnnouncer"));
  hide();
  connect(&tick, &AlarmTick::alarmsChanged, this, &AlarmAnnouncer::onAlarmsChanged);
}

void AlarmAnnouncer::onAlarmsChanged() {
  std::vector<RowAlarm> now = m_tick.activeAlarms();
  for (const RowAlarm& alarm : now) {
    if (std::find(m_known.begin(), m_known.end(), alarm) != m_known.end())
      continue;
    const RowTexts texts = rowTexts(m_rows[size_t(alarm.row)]->state(), alarm.row);
    announce((alarm.kind == AlarmKind::Fan ? texts.fan : texts.temperature).toolTip());
  }
  m_known = std::move(now);
}

void AlarmAnnouncer::announce(const QString& text) {
  setAccessibleName(text);
  QAccessibleEvent shown(this, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&shown);
  QAccessibleEvent alert(window(), QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
}
