// The model of a device as the panel shows it and the exporter labels it: a
// prefix chosen by the device's type code, then the code ("KVR-125", "7").
#pragma once

#include <cstdint>

#include <QString>

QString modelLabel(uint8_t typeCode);
