// What changed between two statuses of a device, in the journal's and the event
// log's words.
#include "model/DeviceEvents.h"

#include "model/EventTexts.h"
#include "model/RowDisplay.h"
#include "protocol/Utf8.h"

namespace {

// Adds an event only when the flag changed. The condition is the absence of the thing, hence
// !isThere: a signal that goes from true to false gives the "lost" words and code, the reverse
// gives "back".
void presence(std::vector<DeviceEvent>& out, DeviceCondition condition, bool wasThere,
              bool isThere) {
  if (wasThere == isThere)
    return;
  const ConditionText t = conditionText(condition, !isThere);
  out.push_back({t.code, t.text.journal, t.text.log, condition});
}

// The condition is left empty, which is how EventRecorder::status knows to write these events
// itself.
void onOff(std::vector<DeviceEvent>& out, bool was, bool is, JournalCode on, JournalCode off,
           const char* ruOn, const char* ruOff, const char* enOn, const char* enOff) {
  if (was == is)
    return;
  out.push_back({is ? on : off, utf8(is ? ruOn : ruOff), QLatin1String(is ? enOn : enOff), {}});
}

}  // namespace

std::vector<DeviceEvent> deviceEvents(const std::optional<DeviceStatus>& before,
                                      const DeviceStatus& after) {
  std::vector<DeviceEvent> out;
  // The first status of a run is measured against a device where all is well.
  DeviceStatus well;
  // Only these four flags need a value, since the comparisons after the early return below are not
  // reached with it.
  well.signal1 = well.signal2 = well.power1 = well.power2 = true;
  const DeviceStatus& b = before ? *before : well;

  presence(out, DeviceCondition::Signal1, b.signal1, after.signal1);
  presence(out, DeviceCondition::Signal2, b.signal2, after.signal2);
  // The type is taken from the new status. For a type without supply indicators the flags are not
  // compared at all, so a false there opens no condition.
  if (!hasNoSupplyIndicators(after.type)) {
    presence(out, DeviceCondition::Power1, b.power1, after.power1);
    presence(out, DeviceCondition::Power2, b.power2, after.power2);
  }
  // Must stay after the presence checks, which also serve the first status, and before the
  // switches, which need a real earlier value.
  if (!before)
    return out;

  // Bits 0 and 3 say nothing about the channel.
  const uint8_t from = b.channelBits();
  const uint8_t to = after.channelBits();
  // From 1 to 2 is told; from 1 to 3 or from 0 to 2 is not.
  if ((from == 1 || from == 2) && (to == 1 || to == 2) && from != to)
    out.push_back({JournalCode::ChannelChanged,
                   utf8("Канал %1 → канал %2").arg(from).arg(to),
                   QStringLiteral("channel %1 -> %2").arg(from).arg(to),
                   {}});
  if (isBypassType(after.type))
    onOff(out, b.has(StatusFlag::Bypass), after.has(StatusFlag::Bypass), JournalCode::BypassOn,
          JournalCode::BypassOff, "Обход включён", "Обход выключен", "bypass on", "bypass off");
  onOff(out, b.has(StatusFlag::Auto), after.has(StatusFlag::Auto), JournalCode::AutoOn,
        JournalCode::AutoOff, "Автоматический режим включён", "Автоматический режим выключен",
        "automatic mode on", "automatic mode off");
  onOff(out, b.has(StatusFlag::Gpi), after.has(StatusFlag::Gpi), JournalCode::GpiOn,
        JournalCode::GpiOff, "GPI: включён", "GPI: выключен", "GPI set", "GPI cleared");
  return out;
}
