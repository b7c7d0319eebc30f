// The alarm list and the holds under load. The list "Аварии" open on 60 live alarms
// (every condition of ten devices) while the devices flap three conditions every
// 50 ms, next to the same flapping with the list closed: the UI thread's longest
// stall. And the window's arrangement with every alarm feature on, for the rate
// and CPU figures against the same run with them off.
#pragma once

#include <vector>

class DevSim;
class MainWindow;

struct AlarmListResult {
  bool Ok = false;
  double LongestStallMs = 0;
  int Lines = 0;         // lines in the list as the flapping began (list open)
  int Flaps = 0;         // changes the devices made during the run
  int AlarmChanges = 0;  // rows' alarm changes the window handled meanwhile
};

// Each device in the state with all six alarms on; the list shown when listOpen.
AlarmListResult MeasureAlarmListStall(const std::vector<DevSim*>& devices, bool listOpen,
                                      int measureMs);

// The state of a device with every alarm condition on: fan, temperature, both
// inputs and both supplies.
void SetAllAlarms(DevSim& device);

// Every alarm feature on in a window whose rows are linked and alarming: the
// chatter filter, the horn silenced, the first row's fan alarm shelved, the second
// row out of service.
// False when one of them was refused.
bool ArrangeAlarmFeatures(MainWindow& window);
