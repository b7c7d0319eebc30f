// Starting and stopping the rows' links by their link boxes.
#include "LinkSupervisor.h"

#include <QTimer>

#include "Frame.h"
#include "RowController.h"

namespace {

constexpr int32_t PollPauseMs = 1;
constexpr int SupervisionIntervalMs = 1000;

}  // namespace

LinkSupervisor::LinkSupervisor(const RowList& rows, QObject* parent)
    : QObject(parent), m_rows(rows), m_timer(new QTimer(this)) {
  m_timer->setObjectName(QStringLiteral("supervisionTimer"));
  m_timer->setInterval(SupervisionIntervalMs);
  connect(m_timer, &QTimer::timeout, this, &LinkSupervisor::superviseLinks);
  m_timer->start();
}

// Start does nothing on a link whose worker exists, so a row never has two
// attempts at once. The timer is off during the pass, so the next tick comes a
// full interval after it, however long a stop took.
void LinkSupervisor::superviseLinks() {
  m_timer->stop();
  for (RowController* row : m_rows) {
    DeviceLink& link = row->link();
    const RowState& state = row->state();
    if (state.polled && !link.isConnected())
      link.start(trimLow(state.address), DevicePort, PollPauseMs);
    else if (!state.polled && link.isRunning())
      link.stop();
  }
  m_timer->start();
}

void LinkSupervisor::stop() {
  m_timer->stop();
  m_timer->disconnect(this);
}
