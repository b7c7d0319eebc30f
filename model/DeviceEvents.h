// The changes of a device's state that the journal and the event log tell of,
// found by comparing a status with the one before it in the same run: input
// signals and power supplies lost or back, the channel switched, bypass,
// automatic mode and GPI on or off, each in the journal's and the event log's
// words. The lost / back events name their condition; like the fan and
// temperature alarms, they are journaled by the alarm side, after the chatter
// filter (EventRecorder::conditionCame / conditionWent).
#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "journal/JournalEntry.h"
#include "model/AlarmRecord.h"
#include "protocol/DeviceStatus.h"

// The alarm condition a "lost" event opens and its "back" event ends.
using DeviceCondition = AlarmCondition;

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
