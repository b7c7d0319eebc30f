// Tells screen readers of each new alarm. A hidden child of the window with the
// role "notification": for a new alarm it takes the alarm's words as its name and
// reports itself shown, which a screen reader speaks at once, wherever the focus
// is; the window sends an accessible alert as well (Qt's AT-SPI bridge drops
// alerts, other platforms' bridges pass them on). Nothing is painted.
#pragma once

#include <array>

#include <QWidget>

#include "model/AlarmRecord.h"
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
  void onAlarmsChanged(int row, const RowAlarms& alarms);
  void announce(const QString& text);

  RowList m_rows;
  // Per row: whether its fan and its temperature alarm were active when last told.
  std::array<std::array<bool, 2>, RowCount> m_known{};
};
