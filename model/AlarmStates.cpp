// The alarm's transition table.
#include "model/AlarmStates.h"

namespace {

// What a hold ends in: the condition that holds then as an alarm, or nothing.
AlarmState released(bool conditionHolds, AlarmState whileHolding) {
  return conditionHolds ? whileHolding : AlarmState::Normal;
}

}  // namespace

AlarmState nextAlarmState(AlarmState state, AlarmEvent event, bool conditionHolds) {
  using S = AlarmState;
  using E = AlarmEvent;
  // A row out of service holds everything until it is back.
  if (state == S::OutOfService)
    return event == E::Back ? released(conditionHolds, S::ActiveUnacknowledged) : state;
  if (event == E::OutOfService)
    return S::OutOfService;
  if (state == S::Shelved) {
    switch (event) {
      case E::Expire:
        return released(conditionHolds, S::ActiveUnacknowledged);
      case E::Unshelve:
        return released(conditionHolds, S::ActiveAcknowledged);
      default:
        return state;  // the shelf survives a restart and the condition's changes
    }
  }
  if (event == E::Restart)
    return S::Normal;
  if (event == E::Shelve)
    return state == S::Normal ? state : S::Shelved;

  switch (state) {
    case S::Normal:
      return event == E::Come ? S::ActiveUnacknowledged : state;
    case S::ActiveUnacknowledged:
      if (event == E::Clear || event == E::DeviceLost)
        return S::ReturnedUnacknowledged;
      return event == E::Acknowledge ? S::ActiveAcknowledged : state;
    case S::ActiveAcknowledged:
      return event == E::Clear || event == E::DeviceLost ? S::Normal : state;
    case S::ReturnedUnacknowledged:
      if (event == E::Come)
        return S::ActiveUnacknowledged;  // a new activation
      return event == E::Acknowledge ? S::Normal : state;
    case S::Shelved:
    case S::OutOfService:
      break;
  }
  return state;
}

bool isListed(AlarmState state) { return state != AlarmState::Normal; }

bool isUnacknowledged(AlarmState state) {
  return state == AlarmState::ActiveUnacknowledged || state == AlarmState::ReturnedUnacknowledged;
}
