// How the panel manages its alarms, as the command line sets it.
#pragma once

#include "model/ChatterFilter.h"

struct AlarmOptions {
  // How long "Тишина" keeps the horn quiet (--silence-seconds, 5..600).
  int silenceSeconds = 30;
  static constexpr int MinSilenceSeconds = 5, MaxSilenceSeconds = 600;
  // The longest shelf (--max-shelve-hours, 1..24).
  int maxShelveHours = 8;
  static constexpr int MinShelveHours = 1, MaxShelveHours = 24;
  // --alarm-delay (seconds, 0..3600) and --alarm-count (2..100, with a delay).
  ChatterOptions chatter;
  static constexpr int MaxDelaySeconds = 3600;
  static constexpr int MinCount = 2, MaxCount = 100;
  bool operator==(const AlarmOptions&) const = default;
};
