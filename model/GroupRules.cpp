// Channel targets, the mode button's value and group following.
#include "model/GroupRules.h"

#include "protocol/Frame.h"
#include "model/RowDisplay.h"

namespace {

bool isRow(int r) { return r >= 0 && r < RowCount; }

// Flags bytes from this value up never lead the group: bit 7 (automatic mode) and
// the values 125..127 just below it.
constexpr uint8_t LeaderFlagsLimit = 125;

// Group following runs only while reply byte 91 is below this value.
constexpr uint8_t FollowByte91Limit = 4;

}  // namespace

std::vector<int> channelTargets(int clickedRow, const GroupView& rows) {
  if (!isRow(clickedRow))
    return {};
  if (!rows[clickedRow].synced)
    return {clickedRow};
  std::vector<int> targets;
  for (int i = 0; i < RowCount; ++i)
    if (rows[i].synced)
      targets.push_back(i);
  return targets;
}

uint8_t modeControlValue(const DeviceStatus& status) {
  if (isBypassType(status.type))
    return status.bypass ? ControlValue::BypassOff : ControlValue::BypassOn;
  return ControlValue::Auto;
}

FollowStep followGroup(bool feedbackOn, int row, bool first, const GroupView& rows) {
  if (!feedbackOn || !isRow(row))
    return {};
  const DeviceStatus& d = rows[row].status;
  if (!d.power1 && !d.power2)
    return {};
  if (d.byte91 >= FollowByte91Limit)
    return {};
  if (!rows[row].synced)
    return {};

  if (first) {
    // Joining: pulled to channel 2 when another member shows channel 2, never to 1.
    for (int j = 0; j < RowCount; ++j)
      if (j != row && rows[j].synced && rows[j].status.channelBits() == 2 && d.channelBits() != 2)
        return {{{row, ControlValue::Channel2}}, true};
    return {};
  }

  // Leading: every member whose channel differs gets the leader's channel bits.
  FollowStep step;
  if (d.flags >= LeaderFlagsLimit)
    return step;
  for (int i = 0; i < RowCount; ++i)
    if (rows[i].synced && rows[i].status.channelBits() != d.channelBits())
      step.sends.push_back({i, d.channelBits()});
  return step;
}
