// The set-name request for any name (bytes, and the same bytes read as UTF-8 text
// through the code page conversion): always 67 bytes with a good checksum, the
// name field holding the name's first 64 bytes and zeros after it.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <QString>

#include "protocol/Frame.h"
#include "protocol/Text1251.h"

static void Check(std::string_view name) {
  Frame frame;
  frame.fill(0xA5);
  buildSetNameRequest(frame, name);
  completeFrame(frame.data());
  if (frame[0] != 66 || frame[1] != RequestCode::SetName)
    std::abort();
  uint8_t sum = 0;
  for (size_t i = 1; i <= 66; ++i)
    sum = uint8_t(sum + frame[i]);
  if (sum != 0)
    std::abort();
  const size_t n = std::min(name.size(), NameFieldSize);
  if (n > 0 && std::memcmp(&frame[2], name.data(), n) != 0)
    std::abort();
  for (size_t i = 2 + n; i < 66; ++i)
    if (frame[i] != 0)
      std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  Check(raw);
  const QByteArray encoded = toCp1251(QString::fromUtf8(raw.data(), qsizetype(raw.size())));
  Check(std::string_view(encoded.constData(), size_t(encoded.size())));
  return 0;
}
