// The device frame protocol: frame layout, checksum, request builders, reply
// validation, change detection and the byte map of the 93-byte status reply.
// Byte 0 of a frame is L, bytes 1..L-1 the payload and byte L the checksum, so
// that bytes 1..L add up to 0 modulo 256.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <QByteArray>

#include "SockUtils.h"

constexpr size_t FrameBufferSize = 32768;
using TFrame = std::array<uint8_t, FrameBufferSize>;

// Request codes (byte 1 of a request).
constexpr uint8_t cmdStatus = 1;
constexpr uint8_t cmdControl = 2;
constexpr uint8_t cmdSetName = 3;
constexpr uint8_t cmdBye = 0x99;

// Control values (byte 2 of a control request).
constexpr uint8_t ctlChannel1 = 1;
constexpr uint8_t ctlChannel2 = 2;
constexpr uint8_t ctlBypassOff = 16;
constexpr uint8_t ctlBypassOn = 32;
constexpr uint8_t ctlAuto = 128;

constexpr uint8_t ReplyLength = 92;  // L of every status reply
constexpr size_t ReplySize = 93;     // bytes on the wire
constexpr size_t NameFieldSize = 64; // name field of the set-name request
constexpr uint32_t FrameTimeLimitMs = 2000;

// Size of a frame on the wire (L + 1), taken from byte 0.
inline size_t FrameWireSize(const uint8_t* frame) { return size_t(frame[0]) + 1; }

// Two's complement of the 8-bit sum of bytes 1..L-1 (0 when L < 2).
uint8_t FrameChecksum(const uint8_t* frame);
// Writes the checksum into byte L.
void CompleteFrame(uint8_t* frame);

// Builders fill bytes 0..L-1; the checksum is left to SendFrame.
void BuildStatusRequest(TFrame& frame);
void BuildControlRequest(TFrame& frame, uint8_t value);
// name: 8-bit text (code page 1251), cut to 64 bytes.
void BuildSetNameRequest(TFrame& frame, std::string_view name);
void BuildByeRequest(TFrame& frame);

// Completes a private copy of the frame and sends its L+1 bytes (2000 ms limit).
bool SendFrame(TSocket sock, const TFrame& frame);
// Reads one reply (length byte, then that many bytes, 2000 ms per read, cancel
// checked before each read) and validates it: true only for a 93-byte reply with a
// good checksum. A refused reply leaves what was read in the buffer.
bool ReceiveReply(TSocket sock, TFrame& frame, const TCancelFlag& cancel);
// The validation step of ReceiveReply on a reply already in memory.
bool IsValidReply(const uint8_t* frame);
// True when bytes 2..91 of two replies differ.
bool ReplyDiffers(const uint8_t* reply, const uint8_t* previous);

// The fields one status reply decodes into; texts stay in code page 1251.
struct TReplyFields {
  uint8_t StatusB2 = 0;
  uint8_t DevType = 0;
  bool Signal1 = false;
  bool Signal2 = false;
  uint8_t StatusB6 = 0;
  bool Power1 = false;
  bool Power2 = false;
  uint8_t Flags = 0;
  bool Bypass = false;
  QByteArray DevName;  // bytes 10..74 up to the first zero byte
  QByteArray DevInfo;  // bytes 75..90 up to the first zero byte
  uint8_t StatusB91 = 0;
};

TReplyFields DecodeReply(const uint8_t* reply);
