// Channel clicks and group following, applied to the rows' links.
#include "panel/rows/GroupCommands.h"

#include <QCoreApplication>

#include "model/JournalTexts.h"
#include "model/LinkEventLog.h"
#include "model/LogCategories.h"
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

GroupCommands::GroupCommands(const RowList& rows, FeedbackOn feedbackOn, QObject* parent)
    : QObject(parent), m_rows(rows), m_feedbackOn(std::move(feedbackOn)) {
  for (RowController* row : m_rows) {
    connect(row, &RowController::channelClicked, this, &GroupCommands::onChannelClicked);
    connect(row, &RowController::statusShown, this, &GroupCommands::followGroupFrom);
  }
}

// The rules read each link's last decoded status, which a link keeps until its
// next start: a member that lost its link still counts by what it last showed.
GroupView GroupCommands::groupView() const {
  GroupView view;
  for (int r = 0; r < RowCount; ++r)
    view[size_t(r)] = {m_rows[size_t(r)]->state().synced, m_rows[size_t(r)]->link().status()};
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
  const RowController& clicked = *m_rows[size_t(r)];
  clicked.logCommand(controlText(channel) + QStringLiteral(", sent to ") + rowListText(reached));
  clicked.journal(JournalCode::Command, journalCommandText(channel, reached));
}

void GroupCommands::followGroupFrom(int r, bool first) {
  const FollowStep step = followGroup(m_feedbackOn(), r, first, groupView());
  for (const GroupSend& send : step.sends) {
    DeviceLink& target = m_rows[size_t(send.row)]->link();
    if (takesRequests(target.state()))  // a send to a row without a link goes nowhere
      qCInfo(lcCommand).noquote() << rowTag(send.row, target.address()) +
                                         QStringLiteral(": group following from row %1: %2")
                                             .arg(r + 1)
                                             .arg(controlText(send.value));
    target.sendControl(send.value);
  }
  if (step.processEvents)
    processPendingEvents();
}
