// Tells screen readers of each new alarm. A hidden child of the window with the
// role "notification": for a new alarm it takes the alarm's words as its name and
// reports itself shown, which a screen reader speaks at once, wherever the focus
// is; the window sends an accessible alert as well (Qt's AT-SPI bridge drops
// alerts, other platforms' bridges pass them on). Nothing is painted.
#pragma once

#include <vector>

#include <QWidget>

#include "model/RowState.h"
#include "panel/rows/RowList.h"

class AlarmTick;

class AlarmAnnouncer : public QWidget {
  Q_OBJECT
public:
  // The tick and the rows must outlive this object.
  AlarmAnnouncer(const AlarmTick& tick, const RowList& rows, QWidget* window);

  // The last announcement; empty before the first.
  QString lastAnnouncement() const { return accessibleName(); }

private:
  void onAlarmsChanged();
  void announce(const QString& text);

  const AlarmTick& m_tick;
  RowList m_rows;
  std::vector<RowAlarm> m_known;
};
