// What a row shows of a device: the indicator colours, the type label and the
// kind of mode button, the last two chosen by the device type code.
#pragma once

#include <cstdint>

#include <QColor>
#include <QString>

#include "DeviceTypes.h"

// Colours of the row display; the button face stands for nothing to show.
namespace IndicatorColor {
inline const QColor Lime{0, 255, 0};
inline const QColor Red{255, 0, 0};
inline const QColor Yellow{255, 255, 0};
inline const QColor White{255, 255, 255};
}  // namespace IndicatorColor

// Prefix chosen by the type code, then the code in decimal ("KVR-125", "7").
QString typeLabel(uint8_t devType);

struct ModeKind {
  QString caption;  // "Авто", "Обход" or empty
  bool enabled;
};
ModeKind modeKindOf(uint8_t devType);

// Types without power-supply, fan and temperature indicators.
bool hasNoSupplyIndicators(uint8_t devType);
