// The prefixes of the known type codes; an unknown code is shown bare.
#include "ModelLabel.h"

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

}  // namespace

QString modelLabel(uint8_t typeCode) {
  for (const auto& row : TypePrefixes)
    for (uint8_t t : row.types)
      if (t == typeCode)
        return QString::fromUtf8(row.prefix) + QString::number(typeCode);
  return QString::number(typeCode);
}
