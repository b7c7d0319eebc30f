// Starting and stopping the rows' links by their link boxes.
#include "panel/rows/LinkSupervisor.h"

#include <QTimer>

#include "protocol/Frame.h"
#include "panel/rows/RowController.h"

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

// A link is started only once the end of its last attempt has been handed over,
// so a row never has two attempts at once. The timer is off during the pass, so
// the next tick comes a full interval after it, however long a stop took.
void LinkSupervisor::superviseLinks() {
  m_timer->stop();
  for (RowController* row : m_rows) {
    DeviceLink& link = row->link();
    const RowState& state = row->state();
    const bool idle = link.state() == DeviceLink::State::Unconnected;
    if (state.polled && idle)
      link.start(trimLow(state.address), DevicePort, PollPauseMs);
    else if (!state.polled && !idle)
      link.stop();
  }
  m_timer->start();
}

void LinkSupervisor::stop() {
  m_timer->stop();
  m_timer->disconnect(this);
}
