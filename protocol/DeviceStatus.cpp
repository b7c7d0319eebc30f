// The panel's status on the plain decoding of StatusReply.
#include "protocol/DeviceStatus.h"

DeviceStatus::operator StatusReply() const {
  StatusReply reply;
  // Assigning through the ReplyFields base copies all of its fields at once; the two texts differ
  // in type, so they are converted separately, from QString to UTF-8.
  static_cast<ReplyFields&>(reply) = *this;
  reply.name = name.toStdString();
  reply.info = info.toStdString();
  return reply;
}

DeviceStatus decodeStatus(const uint8_t* reply) {
  StatusReply decoded = decodeStatusReply(reply);
  DeviceStatus s;
  static_cast<ReplyFields&>(s) = decoded;
  s.name = QString::fromStdString(decoded.name);
  s.info = QString::fromStdString(decoded.info);
  return s;
}
