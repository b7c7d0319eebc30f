// The animation steps as a table of toggles and the order that plays them.
#include "DevSimAnimation.h"

#include <array>

namespace {

enum Toggle { Channel, Fan, Temperature, Gpi, Signal1, Signal2, Power1, Power2, ToggleCount };

// Fixed cycle: every toggle comes twice, so the state is back where it began.
constexpr std::array Cycle = {Channel, Fan,    Fan,    Signal1, Signal1, Temperature, Temperature,
                              Channel, Power2, Power2, Gpi,     Gpi,     Signal2,     Signal2};

std::string OnOff(bool on) { return on ? "on" : "off"; }

std::string FlipBit(DevSimState& state, uint8_t bit, const char* what) {
  state.Flags = uint8_t(state.Flags ^ bit);
  return std::string(what) + " " + OnOff(state.Flags & bit);
}

std::string FlipPresence(uint8_t& field, const char* what) {
  field = field ? 0 : 1;
  return std::string(what) + (field ? " back" : " lost");
}

std::string Apply(Toggle toggle, DevSimState& state) {
  switch (toggle) {
    case Channel: {
      const uint8_t channel = (state.Flags & 3) == 2 ? 1 : 2;
      state.Flags = uint8_t((state.Flags & ~3u) | channel);
      return "channel " + std::to_string(channel);
    }
    case Fan:
      return FlipBit(state, 16, "fan alarm");
    case Temperature:
      return FlipBit(state, 32, "temperature alarm");
    case Gpi:
      return FlipBit(state, 64, "GPI");
    case Signal1:
      return FlipPresence(state.Signal1, "signal 1");
    case Signal2:
      return FlipPresence(state.Signal2, "signal 2");
    case Power1:
      return FlipPresence(state.Power1, "power supply 1");
    case Power2:
      return FlipPresence(state.Power2, "power supply 2");
    case ToggleCount:
      break;
  }
  return {};
}

}  // namespace

DevSimAnimation::DevSimAnimation(std::optional<uint32_t> seed)
    : m_random(seed.has_value()), m_randomGen(seed.value_or(0)) {}

std::string DevSimAnimation::Step(DevSimState& state) {
  Toggle toggle;
  if (m_random) {
    toggle = Toggle(std::uniform_int_distribution<int>(0, ToggleCount - 1)(m_randomGen));
  } else {
    toggle = Cycle[m_next];
    m_next = (m_next + 1) % Cycle.size();
  }
  return Apply(toggle, state);
}
