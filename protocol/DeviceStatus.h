// The decoded status the panel shows and acts on: a status reply with its texts
// as QString.
#pragma once

#include <cstdint>

#include <QString>

#include "protocol/StatusReply.h"

struct DeviceStatus : ReplyFields {
  QString name;  // decoded from code page 1251
  QString info;

  // The same status with its texts in UTF-8, as the metrics text takes it.
  operator StatusReply() const;
};

// Decodes a reply already validated (93 bytes, good checksum).
DeviceStatus decodeStatus(const uint8_t* reply);
