// The panel while an unacknowledged alarm sounds, next to the same alarm with the
// sound off: the UI thread's longest stall (a 2 ms heartbeat), and how long an
// operator's click on "Канал 1"/"Канал 2" takes to reach the screen (from the
// moment the click is queued for the UI thread to the end of the button's next
// paint). The tone plays on a sink that takes a tone's length, as a card does.
#pragma once

#include <vector>

class DevSim;

struct AlarmSoundResult {
  bool Ok = false;
  double LongestStallMs = 0;
  std::vector<double> ClickToFrameMs;
  int Tones = 0;  // played during the run
};

// Ten rows on these devices (the first one alarming), sound on or off, clicks
// operator's clicks at random moments 20-100 ms apart.
AlarmSoundResult MeasureAlarmSound(const std::vector<DevSim*>& devices, bool sounding, int clicks);
