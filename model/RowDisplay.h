// What a row shows of a device: the indicator colours, the type label and the
// kind of mode button, the last two chosen by the device type code.
#pragma once

#include <cstdint>

#include <QString>

#include "protocol/DeviceTypes.h"

// The colours an indicator or a button face can show; none (an empty optional)
// is the button face, which stands for nothing to show. The window paints them.
enum class Lamp : uint8_t { Lime, Red, Yellow, White };

// Prefix chosen by the type code, then the code in decimal ("KVR-125", "7").
QString typeLabel(uint8_t devType);

struct ModeKind {
  QString caption;  // "Авто", "Обход" or empty
  bool enabled;
};
ModeKind modeKindOf(uint8_t devType);

// Types without power-supply, fan and temperature indicators.
bool hasNoSupplyIndicators(uint8_t devType);
