// Link supervision: once a second, every row whose link box is ticked and that
// has no connection gets an attempt, and every cleared row whose link still runs
// is stopped. Owns the supervision timer, which runs from construction.
#pragma once

#include <QObject>

#include "panel/rows/RowList.h"

class QTimer;

class LinkSupervisor : public QObject {
  Q_OBJECT
public:
  // The rows must outlive this object.
  explicit LinkSupervisor(const RowList& rows, QObject* parent = nullptr);

  QTimer* timer() const { return m_timer; }

  // One pass over the rows (the timer's tick).
  void superviseLinks();
  // No tick from here on.
  void stop();

private:
  RowList m_rows;
  QTimer* m_timer = nullptr;
};
