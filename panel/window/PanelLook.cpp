// The two looks' colours and cues, in one table.
#include "panel/window/PanelLook.h"

namespace {

// By Lamp: Lime, Red, Yellow, White.
const PanelLook StandardLook{
    {IndicatorColor::Lime, IndicatorColor::Red, IndicatorColor::Yellow, IndicatorColor::White},
    {Cue::None, Cue::None, Cue::None, Cue::None},
    Qt::black,
    false,
};

// Teal for present/normal, dark red for lost/alarm, amber for "marked" or "set",
// dark grey for "not set", each with a white cue (contrast 3:1 or more on every
// fill). Measured in tests/panel/AccessibleLookTest.cpp: at least 21 CIEDE2000
// units between any two states of one indicator (the button face included) in
// normal vision and under simulated protanopia, deuteranopia and tritanopia.
const PanelLook AccessibleLook{
    {QColor(20, 135, 140), QColor(155, 0, 0), QColor(200, 112, 24), QColor(72, 72, 72)},
    {Cue::Check, Cue::Cross, Cue::Exclamation, Cue::Dash},
    Qt::white,
    true,
};

}  // namespace

const PanelLook& panelLook(LookKind kind) {
  return kind == LookKind::Accessible ? AccessibleLook : StandardLook;
}

std::optional<LookKind> lookKindNamed(const QString& name) {
  for (LookKind kind : {LookKind::Standard, LookKind::Accessible})
    if (name == lookName(kind))
      return kind;
  return std::nullopt;
}

QString lookName(LookKind kind) {
  return kind == LookKind::Accessible ? QStringLiteral("accessible") : QStringLiteral("standard");
}
