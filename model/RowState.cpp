// The row's look and alarms, derived from its state by the display table.
#include "model/RowState.h"

#include "model/RowDisplay.h"

// Text made only of such characters moves begin up to end, which stops the second loop and yields
// an empty string.
QString trimLow(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text.at(begin).unicode() <= 32)
    ++begin;
  while (end > begin && text.at(end - 1).unicode() <= 32)
    --end;
  return text.mid(begin, end - begin);
}

std::optional<DeviceStatus> shownStatus(const RowState& state) {
  if (!state.linked)
    return std::nullopt;
  return state.status;
}

RowLook rowLook(const RowState& state) {
  using enum Lamp;
  RowLook look;
  look.channelsEnabled = state.linked;
  // The channel comes from the row, not from the status, so its face is lit even when no status is
  // present.
  if (state.channel == 1)
    look.channel1Face = Lime;
  else if (state.channel == 2)
    look.channel2Face = Lime;
  if (!state.status)
    return look;

  // A status paints the row even before the link is reported, as it arrives.
  const DeviceStatus& d = *state.status;
  look.typeCaption = typeLabel(d.type);
  const ModeKind mode = modeKindOf(d.type);
  look.modeCaption = mode.caption;
  look.modeEnabled = mode.enabled;
  // The Auto flag lights the button for any type, while the bypass field counts only for bypass
  // types.
  if (d.has(StatusFlag::Auto) || (isBypassType(d.type) && d.bypass))
    look.modeFace = Yellow;

  look.signal1 = d.signal1 ? Lime : Red;
  // A missing signal outranks the yellow flag: with signal2 false the lamp is red even if
  // Signal2Yellow is set.
  look.signal2 = !d.signal2 ? Red : d.has(StatusFlag::Signal2Yellow) ? Yellow : Lime;
  look.gpi = d.has(StatusFlag::Gpi) ? Yellow : White;
  if (!hasNoSupplyIndicators(d.type)) {
    look.power1 = d.power1 ? Lime : Red;
    look.power2 = d.power2 ? Lime : Red;
    look.fan = d.has(StatusFlag::FanAlarm) ? Red : Lime;
    look.temperature = d.has(StatusFlag::TemperatureAlarm) ? Red : Lime;
  }
  return look;
}
