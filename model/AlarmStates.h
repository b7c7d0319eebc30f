// The life of one alarm (a row and a condition) as a table: its states, what
// moves it from one to the next, how much it matters and whether it sounds.
//
//   normal --come--> active, unacknowledged --acknowledge--> active, acknowledged
//                         |clear / device lost                  |clear / device lost
//                         v                                     v
//                    returned to normal, unacknowledged      normal
//                         |acknowledge
//                         v
//                       normal
//
// Shelving holds any alarm that is active or waiting for its acknowledgement
// (silent, kept in the list); when the shelf's time runs out the alarm comes back
// unacknowledged if its condition still holds, and the operator's "Вернуть" brings
// it back acknowledged. A row out of service holds all its alarms; when it is back,
// the conditions that hold come as new unacknowledged alarms. A restart of the
// panel keeps the holds (they are in the journal) and forgets the rest: conditions
// that still hold come again with the first status.
#pragma once

enum class AlarmState {
  Normal,
  ActiveUnacknowledged,
  ActiveAcknowledged,
  ReturnedUnacknowledged,  // cleared (or its device lost) before anyone acknowledged it
  Shelved,
  OutOfService,
};

enum class AlarmEvent {
  Come,          // the condition begins to hold
  Clear,         // it ends
  Acknowledge,   // the operator has seen it
  Shelve,        // put on a shelf for a while, with a reason
  Expire,        // the shelf's time ran out (or its condition cleared, for "до нормы")
  Unshelve,      // taken off the shelf by the operator
  OutOfService,  // its row is taken out of service
  Back,          // its row is back in service
  DeviceLost,    // the row's device is gone: its conditions no longer hold
  Restart,       // the panel started again
};

// The state after an event. conditionHolds: whether the condition holds once the
// event has happened (Come: true; Clear and DeviceLost: false; the others: as it
// was), for the events whose outcome depends on it.
AlarmState nextAlarmState(AlarmState state, AlarmEvent event, bool conditionHolds);

// Shown in the alarm list (and counted there): every state but normal.
bool isListed(AlarmState state);
// Waiting for the operator's acknowledgement.
bool isUnacknowledged(AlarmState state);
