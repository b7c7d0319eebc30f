// The animation steps as a table of toggles and the order that plays them.
#include "tools/devsim/DevSimAnimation.h"

#include <array>

namespace {

// Turns toggles into changes of a DevSimState and short texts naming them. step takes the next
// toggle from Cycle, or draws one when seeded, and apply carries it out on the state it is handed.
// The object keeps only its place in the cycle and its generator, so each new value is worked out
// from the state as it stands. ToggleCount must stay last, since it bounds the draw.
enum Toggle { Channel, Fan, Temperature, Gpi, Signal1, Signal2, Power1, Power2, ToggleCount };

// Fixed cycle: every toggle comes twice, so the state is back where it began.
constexpr std::array Cycle = {Channel, Fan,    Fan,    Signal1, Signal1, Temperature, Temperature,
                              Channel, Power2, Power2, Gpi,     Gpi,     Signal2,     Signal2};

std::string onOff(bool on) { return on ? "on" : "off"; }

std::string flipBit(DevSimState& state, uint8_t bit, const char* what) {
  state.flags = uint8_t(state.flags ^ bit);
  return std::string(what) + " " + onOff(state.flags & bit);
}

std::string flipPresence(uint8_t& field, const char* what) {
  // Any nonzero value counts as present, so 5 goes to 0 and comes back as 1.
  field = field ? 0 : 1;
  return std::string(what) + (field ? " back" : " lost");
}

std::string apply(Toggle toggle, DevSimState& state) {
  switch (toggle) {
    case Channel: {
      // Channel 2 becomes 1 and anything else becomes 2, with the upper six bits kept: flags 129
      // turn into 130.
      const uint8_t channel = (state.flags & 3) == 2 ? 1 : 2;
      state.flags = uint8_t((state.flags & ~3u) | channel);
      return "channel " + std::to_string(channel);
    }
    case Fan:
      return flipBit(state, 16, "fan alarm");
    case Temperature:
      return flipBit(state, 32, "temperature alarm");
    case Gpi:
      return flipBit(state, 64, "GPI");
    case Signal1:
      return flipPresence(state.signal1, "signal 1");
    case Signal2:
      return flipPresence(state.signal2, "signal 2");
    case Power1:
      return flipPresence(state.power1, "power supply 1");
    case Power2:
      return flipPresence(state.power2, "power supply 2");
    case ToggleCount:
      break;
  }
  return {};
}

}  // namespace

DevSimAnimation::DevSimAnimation(std::optional<uint32_t> seed)
    : m_random(seed.has_value()), m_randomGen(seed.value_or(0)) {}

std::string DevSimAnimation::step(DevSimState& state) {
  Toggle toggle;
  if (m_random) {
    toggle = Toggle(std::uniform_int_distribution<int>(0, ToggleCount - 1)(m_randomGen));
  } else {
    // Cycle has no Power1, so only seeded runs touch that supply.
    toggle = Cycle[m_next];
    m_next = (m_next + 1) % Cycle.size();
  }
  return apply(toggle, state);
}
