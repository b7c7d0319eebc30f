// The changes of a device's state that the journal and the event log tell of,
// found by comparing a status with the one before it in the same run: input
// signals and power supplies lost or back, the channel switched, bypass,
// automatic mode and GPI on or off. The fan and temperature alarms are the alarm
// tick's, which keeps them with their acknowledgements.
#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "protocol/DeviceStatus.h"
#include "journal/JournalEntry.h"

// A condition that is an alarm while it lasts; its "back" event clears the entry
// of its "lost" one.
enum class DeviceCondition { Signal1, Signal2, Power1, Power2 };
constexpr int DeviceConditionCount = 4;

struct DeviceEvent {
  JournalCode code;
  QString text;                              // the journal's words
  QString logText;                           // the event log's words, after the row tag
  std::optional<DeviceCondition> condition;  // lost / back events only
};

// before: the previous status of the run, none for the first. The first status
// reports only what is lost (an alarm from the start); the other changes need a
// status to change from. Supplies only for the types that report them.
std::vector<DeviceEvent> deviceEvents(const std::optional<DeviceStatus>& before,
                                      const DeviceStatus& after);
