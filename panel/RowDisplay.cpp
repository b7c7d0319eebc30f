// The display tables of a row: mode-button kinds by type code (the type label
// is the device model's, from device/), and the types that toggle bypass or have
// no supply indicators.
#include "RowDisplay.h"

#include <initializer_list>

#include "ModelLabel.h"

namespace {

struct ModeRow {
  std::initializer_list<uint8_t> types;
  const char* caption;  // UTF-8
  bool enabled;
};

const ModeRow ModeKinds[] = {
    {{21, 125, 127, 128, 129}, "Авто", true},
    {{20, 109}, "Обход", true},
};

bool oneOf(uint8_t value, std::initializer_list<uint8_t> set) {
  for (uint8_t v : set)
    if (v == value)
      return true;
  return false;
}

}  // namespace

// The exporter labels the model the same way, so the table lives in device/.
QString typeLabel(uint8_t devType) { return modelLabel(devType); }

ModeKind modeKindOf(uint8_t devType) {
  for (const auto& row : ModeKinds)
    if (oneOf(devType, row.types))
      return {QString::fromUtf8(row.caption), row.enabled};
  return {QString(), false};
}

bool isBypassType(uint8_t devType) { return devType == 20 || devType == 109; }

bool hasNoSupplyIndicators(uint8_t devType) { return devType == 20 || devType == 21; }
