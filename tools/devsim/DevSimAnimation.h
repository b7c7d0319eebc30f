// Gives a simulated device some life for a demo: each step flips one thing a
// panel shows (channel, an alarm, GPI, a signal, a power supply). Without a seed
// the steps follow a fixed cycle in which every change is undone; with a seed
// they are drawn at random, the same seed giving the same run.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "tools/devsim/DevSim.h"

class DevSimAnimation {
public:
  explicit DevSimAnimation(std::optional<uint32_t> seed = std::nullopt);

  // Applies the next step to the state; returns what it did, for a log line.
  std::string step(DevSimState& state);

private:
  size_t m_next = 0;
  bool m_random;
  std::mt19937 m_randomGen;
};
