// The one table of device types: what the panel and the monitoring programs know
// about a type code (its label, its mode button, whether it reports its power
// supplies). A code the table does not hold is shown as a bare number.
#pragma once

#include <cstdint>
#include <string>

enum class ModeButton : uint8_t {
  None,    // no mode button: blank and greyed out
  Auto,    // "Авто": requests automatic mode
  Bypass,  // "Обход": toggles bypass, shown yellow while bypass is on
};

struct DeviceType {
  uint8_t code;
  const char* labelPrefix;  // UTF-8, followed by the code in decimal
  ModeButton mode;
  bool reportsSupplies;  // false: the supply, fan and temperature bytes mean nothing
};

// The table's row for the code, or null for a code it does not hold.
const DeviceType* findDeviceType(uint8_t code);

// "KVR-125", "ZOF-4020", or the bare code ("7") for an unknown type (UTF-8).
std::string deviceTypeLabel(uint8_t code);
ModeButton modeButtonOf(uint8_t code);
// Bypass types take "Обход" and toggle bypass from their last status.
inline bool isBypassType(uint8_t code) { return modeButtonOf(code) == ModeButton::Bypass; }
// Unknown types are taken to report their supplies.
bool reportsSupplies(uint8_t code);
