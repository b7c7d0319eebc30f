// The operator-command and group-following decisions as pure functions over plain
// row data: which rows a channel click reaches, what the mode button sends, and
// what a status does to the sync group. The window applies what they return.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "protocol/DeviceStatus.h"
#include "model/RowState.h"

// What the decisions need to know of one row.
struct MemberView {
  bool synced = false;  // the row's sync box is ticked
  DeviceStatus status;  // the row's last decoded status
};
using GroupView = std::array<MemberView, RowCount>;

// The rows a channel click on a row reaches: the row alone, or every ticked row of
// the sync group in row order when the clicked row is ticked.
std::vector<int> channelTargets(int clickedRow, const GroupView& rows);

// The control value the mode button sends for a device's status: bypass types
// toggle bypass, every other type asks for automatic mode.
uint8_t modeControlValue(const DeviceStatus& status);

// One control request of group following.
struct GroupSend {
  int row;
  uint8_t value;
  bool operator==(const GroupSend&) const = default;
};

struct FollowStep {
  std::vector<GroupSend> sends;
  // After its send, a joining member lets the UI thread handle pending events.
  bool processEvents = false;
};

// What group following does after row `row` reported a changed status (first:
// the first status of its run), with the feedback option on or off.
FollowStep followGroup(bool feedbackOn, int row, bool first, const GroupView& rows);
