// What a row shows of a device type, in the panel's words, from the device type table.
#include "model/RowDisplay.h"

QString typeLabel(uint8_t devType) { return QString::fromStdString(deviceTypeLabel(devType)); }

ModeKind modeKindOf(uint8_t devType) {
  switch (modeButtonOf(devType)) {
    case ModeButton::Auto:
      return {QStringLiteral("Авто"), true};
    case ModeButton::Bypass:
      return {QStringLiteral("Обход"), true};
    case ModeButton::None:
      break;
  }
  return {QString(), false};
}

bool hasNoSupplyIndicators(uint8_t devType) { return !reportsSupplies(devType); }
