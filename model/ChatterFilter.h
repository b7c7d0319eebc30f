// What keeps a flickering condition from sounding and filling the alarm list: a
// condition becomes an alarm only once it has held for the delay, or has come the
// given number of times within the delay; with no delay, at once (as without the
// filter). Apart from the filter, a condition that comes 3 or more times within
// 60 s is chattering, which is told once per spell. One per (row, condition); fed
// with the device's raw changes and the alarm tick, on a clock the caller gives.
#pragma once

#include <cstdint>
#include <deque>

struct ChatterOptions {
  int64_t delayMs = 0;  // --alarm-delay
  int count = 0;        // --alarm-count; 0: the delay alone
  bool operator==(const ChatterOptions&) const = default;
};

inline constexpr int64_t ChatterSpanMs = 60 * 1000;
inline constexpr int ChatterActivations = 3;

class ChatterFilter {
public:
  explicit ChatterFilter(ChatterOptions options = {}) : m_options(options) {}
  // From the next change or tick on; what holds keeps holding.
  void setOptions(ChatterOptions options) { m_options = options; }

  struct Step {
    bool alarmChanged = false;  // alarm() became true or false
    bool chatterBegan = false;  // a spell of chattering began: tell it once
  };
  // The condition began or ended to hold at nowMs.
  Step change(bool holds, int64_t nowMs);
  // Time passed: a condition that has held for the delay becomes an alarm; a spell
  // of chattering ends once the last 60 s hold fewer than 3 activations.
  Step tick(int64_t nowMs);

  bool holds() const { return m_holds; }
  bool alarm() const { return m_alarm; }
  bool chattering() const { return m_chattering; }

private:
  void forget(int64_t nowMs);

  ChatterOptions m_options;
  bool m_holds = false;
  bool m_alarm = false;
  bool m_chattering = false;
  int64_t m_sinceMs = 0;
  std::deque<int64_t> m_comes;  // activations within the longer of the delay and 60 s
};
