// What a row shows of a device: the type label and the kind of mode button, both
// chosen by the device type code.
#pragma once

#include <cstdint>

#include <QString>

// Prefix chosen by the type code, then the code in decimal ("KVR-125", "7").
QString TypeLabel(uint8_t devType);

struct TModeKind {
  QString Caption;  // "Авто", "Обход" or empty
  bool Enabled;
};
TModeKind ModeKindOf(uint8_t devType);

// Types whose mode button toggles bypass; they show bypass in yellow.
bool IsBypassType(uint8_t devType);
// Types without power-supply, fan and temperature indicators.
bool HasNoSupplyIndicators(uint8_t devType);
