// Channel clicks and group following, applied to the rows' links.
#include "panel/rows/GroupCommands.h"

#include <QCoreApplication>

#include "panel/rows/RowController.h"

namespace {

// Handles every event waiting for the UI thread. Posted events go first and
// explicitly: inside an event handler the glib-based dispatcher would hand out only
// events posted after the current one began.
void processPendingEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

}  // namespace

GroupCommands::GroupCommands(const RowList& rows, EventRecorder& recorder, FeedbackOn feedbackOn,
                             QObject* parent)
    : QObject(parent), m_rows(rows), m_recorder(recorder), m_feedbackOn(std::move(feedbackOn)) {
  for (RowController* row : m_rows) {
    connect(row, &RowController::channelClicked, this, &GroupCommands::onChannelClicked);
    connect(row, &RowController::statusShown, this,
            [this](int r, const RowState&, bool first) { followGroupFrom(r, first); });
  }
}

// The rules read each row's status as its state holds it: a member without a
// link counts as a device that reports nothing.
GroupView GroupCommands::groupView() const {
  GroupView view;
  for (int r = 0; r < RowCount; ++r) {
    const RowState& state = m_rows[size_t(r)]->state();
    view[size_t(r)] = {state.synced, state.status.value_or(DeviceStatus())};
  }
  return view;
}

void GroupCommands::onChannelClicked(int r, uint8_t channel) {
  std::vector<int> reached;
  for (int target : channelTargets(r, groupView())) {
    DeviceLink& link = m_rows[size_t(target)]->link();
    if (takesRequests(link.state()))
      reached.push_back(target);
    link.sendControl(channel);
  }
  if (r < 0 || r >= RowCount)
    return;
  m_recorder.command(m_rows[size_t(r)]->who(), channel, reached, true);
}

void GroupCommands::followGroupFrom(int r, bool first) {
  const FollowStep step = followGroup(m_feedbackOn(), r, first, groupView());
  for (const GroupSend& send : step.sends) {
    const RowController& member = *m_rows[size_t(send.row)];
    DeviceLink& target = member.link();
    if (takesRequests(target.state()))  // a send to a row without a link goes nowhere
      m_recorder.groupFollowing(member.who(), r, send.value);
    target.sendControl(send.value);
  }
  if (step.processEvents)
    processPendingEvents();
}
