// One device state with every field set, the reply it must give byte for byte,
// and the reply checksum rule: shared by the byte-level and the socket tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "tools/devsim/DevSim.h"
#include "RawClient.h"

inline DevSimState SampleState() {
  DevSimState s;
  s.statusB1 = 0x11;
  s.statusB2 = 0x22;
  s.devType = 0x7D;
  s.signal1 = 1;
  s.signal2 = 0;
  s.statusB6 = 0x66;
  s.power1 = 1;
  s.power2 = 0;
  s.flags = 0x52;
  s.name = "AB";
  s.info = "i";
  s.statusB91 = 3;
  return s;
}

// The byte map: start, status bytes 1-9, name from 10 (65 bytes), info from 75
// (16 bytes), byte 91, checksum.
inline ByteVector SampleReply() {
  const uint8_t head[] = {0x5C, 0x11, 0x22, 0x7D, 0x01, 0x00, 0x66, 0x01, 0x00, 0x52, 0x41, 0x42};
  ByteVector expected(93, 0);
  std::copy(std::begin(head), std::end(head), expected.begin());
  expected[75] = 0x69;  // "i"
  expected[91] = 0x03;
  expected[92] = 0xA7;
  return expected;
}

// Every byte after the start byte sums to zero.
inline bool ChecksumOk(const ByteVector& reply) {
  uint8_t sum = 0;
  for (size_t i = 1; i < reply.size(); ++i)
    sum = uint8_t(sum + reply[i]);
  return sum == 0;
}
