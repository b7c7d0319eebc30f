// The device type table.
#include "protocol/DeviceTypes.h"

namespace {

// Sorted by code.
constexpr DeviceType Types[] = {
    {20, "ZOF-40", ModeButton::Bypass, false}, {21, "DHK-40", ModeButton::Auto, false},
    {99, "GUW-", ModeButton::None, true},      {105, "KVR-", ModeButton::None, true},
    {106, "KVL-", ModeButton::None, true},     {107, "KVN-", ModeButton::None, true},
    {108, "KVT-", ModeButton::None, true},     {109, "KVN-", ModeButton::Bypass, true},
    {125, "KVR-", ModeButton::Auto, true},     {126, "KVL-", ModeButton::None, true},
    {127, "KVN-", ModeButton::Auto, true},     {128, "KVT-", ModeButton::Auto, true},
    {129, "KVN-", ModeButton::Auto, true},
};

}  // namespace

// A linear scan in which the first match wins. The pointer leads into the static table, so it
// stays valid for the whole run and callers must not free it.
const DeviceType* findDeviceType(uint8_t code) {
  for (const DeviceType& type : Types)
    if (type.code == code)
      return &type;
  return nullptr;
}

std::string deviceTypeLabel(uint8_t code) {
  const DeviceType* type = findDeviceType(code);
  return (type ? std::string(type->labelPrefix) : std::string()) + std::to_string(code);
}

ModeButton modeButtonOf(uint8_t code) {
  const DeviceType* type = findDeviceType(code);
  // The mode goes by code, not by label: 107 and 109 are both "KVN-", yet 107 has no button and
  // 109 toggles bypass.
  return type ? type->mode : ModeButton::None;
}

bool reportsSupplies(uint8_t code) {
  const DeviceType* type = findDeviceType(code);
  // Null is tested first, so an unknown code yields true without a dereference.
  return !type || type->reportsSupplies;
}
