// The wire format as the simulated device sees it, with no socket involved: the
// checksum, framing of incoming bytes, the status reply built from a state, how the
// reply faults reshape it, and what a request does to the state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/devsim/DevSim.h"

constexpr uint8_t DevSimReplyLength = 92;  // L of a status reply
constexpr size_t DevSimReplySize = 93;     // bytes on the wire
constexpr size_t DevSimNameSize = 65;      // name field of the reply
constexpr size_t DevSimInfoSize = 16;      // info field of the reply
constexpr size_t DevSimSetNameFieldSize = 64;

// Two's complement of the 8-bit sum of count bytes.
uint8_t devSimChecksum(const uint8_t* bytes, size_t count);

// True when bytes 1..L of a complete frame add up to 0 modulo 256 (L = byte 0).
// For L = 0 the checksum is byte 0 itself, which is then 0: always good.
bool devSimFrameChecksumOk(const std::vector<uint8_t>& frame);

// Size (L + 1) of the frame at the start of data, or 0 while it is incomplete.
size_t devSimCompleteFrameSize(const uint8_t* data, size_t count);

// The 93-byte status reply for a state, checksum included.
std::vector<uint8_t> devSimBuildReply(const DevSimState& state);

// The bytes to send for a reply under the reply faults: a checksum off by one,
// and another length byte followed by that many bytes of the reply, zero-padded.
std::vector<uint8_t> devSimShapeReply(std::vector<uint8_t> reply, const DevSimFaults& faults);

// count bytes of noise from a small generator whose state the caller keeps. The
// byte 92 never occurs, so no stretch of noise starts a status reply.
std::vector<uint8_t> devSimNoise(uint32_t& state, size_t count);

// Applies one complete request frame to the state. Returns false for the
// end-of-connection request, which gets no answer; every other frame is answered.
// Frames with a bad checksum, and requests of a known code but the wrong length,
// change nothing.
bool devSimApplyRequest(DevSimState& state, const std::vector<uint8_t>& frame);
