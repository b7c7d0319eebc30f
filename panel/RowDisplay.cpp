// The display tables of a row: type label prefixes and mode-button kinds by type
// code, and the types that toggle bypass or have no supply indicators.
#include "RowDisplay.h"

#include <initializer_list>

namespace {

struct TypePrefix {
  std::initializer_list<uint8_t> types;
  const char* prefix;  // UTF-8
};

const TypePrefix TypePrefixes[] = {
    {{105, 125}, "KVR-"}, {{106, 126}, "KVL-"}, {{107, 109, 127, 129}, "KVN-"},
    {{108, 128}, "KVT-"}, {{99}, "GUW-"},       {{21}, "DHK-40"},
    {{20}, "ZOF-40"},
};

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

QString typeLabel(uint8_t devType) {
  QString prefix;
  for (const auto& row : TypePrefixes)
    if (oneOf(devType, row.types)) {
      prefix = QString::fromUtf8(row.prefix);
      break;
    }
  return prefix + QString::number(devType);
}

ModeKind modeKindOf(uint8_t devType) {
  for (const auto& row : ModeKinds)
    if (oneOf(devType, row.types))
      return {QString::fromUtf8(row.caption), row.enabled};
  return {QString(), false};
}

bool isBypassType(uint8_t devType) { return devType == 20 || devType == 109; }

bool hasNoSupplyIndicators(uint8_t devType) { return devType == 20 || devType == 21; }
