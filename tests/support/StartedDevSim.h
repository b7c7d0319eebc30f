// A simulated device listening at an address in a given state, as the device
// tests and the window tests start one.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tools/devsim/DevSim.h"

// Started at address:10001 in this state; a failure (naming the address) when it
// cannot listen there.
inline std::unique_ptr<DevSim> StartDevSim(const std::string& address,
                                           const DevSimState& state = {}) {
  auto sim = std::make_unique<DevSim>(address, 10001);
  sim->setState(state);
  EXPECT_TRUE(sim->start()) << address;
  return sim;
}
