// The looks of the row display, chosen at start: what each lamp is painted in,
// the cue drawn inside an indicator so that its state does not rest on colour
// alone, and whether a lit button gets a border. The standard look is the
// panel's own colours and nothing else; the accessible look keeps every pair of
// states of one indicator apart for the three kinds of colour-vision deficiency
// and at 3:1 against the row background.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QColor>
#include <QString>

#include "model/RowDisplay.h"

enum class LookKind : uint8_t { Standard, Accessible };

// The standard look's colours: the panel's own.
namespace IndicatorColor {
inline const QColor Lime{0, 255, 0};
inline const QColor Red{255, 0, 0};
inline const QColor Yellow{255, 255, 0};
inline const QColor White{255, 255, 255};
}  // namespace IndicatorColor

// What an indicator shows inside its outline besides its fill.
enum class Cue : uint8_t { None, Check, Cross, Exclamation, Dash };

struct PanelLook {
  std::array<QColor, 4> lampColours;  // by Lamp
  std::array<Cue, 4> lampCues;        // by Lamp; no lamp has no cue
  QColor cueColour;
  bool litButtonBorder;  // a lit button face gets a dark inner border

  QColor colour(Lamp lamp) const { return lampColours[size_t(lamp)]; }
  Cue cue(const std::optional<Lamp>& lamp) const {
    return lamp ? lampCues[size_t(*lamp)] : Cue::None;
  }
};

const PanelLook& panelLook(LookKind kind);

// "standard" or "accessible", as the command line names them.
std::optional<LookKind> lookKindNamed(const QString& name);
QString lookName(LookKind kind);
