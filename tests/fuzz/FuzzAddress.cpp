// Address text: any text gives 0 or an address whose four numbers, written back in
// dotted form, give the same address again.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "protocol/AddressText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const uint32_t address = parseIPv4(text).value_or(0);
  if (address == 0)
    return 0;
  const auto* b = reinterpret_cast<const uint8_t*>(&address);
  char dotted[32];
  std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  if (parseIPv4(dotted) != address)
    std::abort();
  return 0;
}
