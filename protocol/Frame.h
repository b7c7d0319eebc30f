// The device frame protocol: frame layout, checksum, request builders, sending a
// frame, reading and validating a reply, and change detection between replies.
// Byte 0 of a frame is L, bytes 1..L-1 the payload and byte L the checksum, so
// that bytes 1..L add up to 0 modulo 256.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "net/TcpConnection.h"

// The TCP port every device listens on.
constexpr uint16_t DevicePort = 10001;

// The largest frame: L is one byte, so L+1 is at most 256.
constexpr size_t MaxFrameSize = 256;
using Frame = std::array<uint8_t, MaxFrameSize>;

// Request codes (byte 1 of a request).
namespace RequestCode {
constexpr uint8_t Status = 1;
constexpr uint8_t Control = 2;
constexpr uint8_t SetName = 3;
constexpr uint8_t Bye = 0x99;  // end of the connection
}  // namespace RequestCode

// Control values (byte 2 of a control request).
namespace ControlValue {
constexpr uint8_t Channel1 = 1;
constexpr uint8_t Channel2 = 2;
constexpr uint8_t BypassOff = 16;
constexpr uint8_t BypassOn = 32;
constexpr uint8_t Auto = 128;
}  // namespace ControlValue

constexpr uint8_t ReplyLength = 92;   // L of every status reply
constexpr size_t ReplySize = 93;      // bytes on the wire
constexpr size_t NameFieldSize = 64;  // name field of the set-name request
constexpr std::chrono::milliseconds FrameTimeLimit{2000};
// The panel's connect, and the probe exporter's budget.
constexpr std::chrono::milliseconds ConnectTimeLimit{2000};

// Size of a frame on the wire (L + 1), taken from byte 0.
inline size_t frameWireSize(const uint8_t* frame) { return size_t(frame[0]) + 1; }

// Two's complement of the 8-bit sum of bytes 1..L-1 (0 when L < 2).
uint8_t frameChecksum(const uint8_t* frame);
// Writes the checksum into byte L.
void completeFrame(uint8_t* frame);

// Builders fill bytes 0..L-1; the checksum is left to sendFrame.
void buildStatusRequest(Frame& frame);
void buildControlRequest(Frame& frame, uint8_t value);
// name: 8-bit text (code page 1251), cut to 64 bytes.
void buildSetNameRequest(Frame& frame, std::string_view name);
void buildByeRequest(Frame& frame);

// Completes a private copy of the frame and sends its L+1 bytes (2000 ms limit).
std::error_code sendFrame(TcpConnection& connection, const Frame& frame);
// Reads one reply (length byte, then that many bytes, 2000 ms per read, cancel
// checked before each read) and validates it: no error only for a 93-byte reply with
// a good checksum. A refused reply leaves what was read in the buffer; the error
// says why: timed_out, connection_reset (closed by the peer), bad_message (wrong
// length or checksum), operation_canceled, or the system's error.
// The pause after the length byte is always taken; the pace's pauseAfterLast says
// whether the one after the last bytes is. A one-shot reader may take the bytes at once.
std::error_code receiveReply(TcpConnection& connection, Frame& frame, const CancelFlag& cancel,
                             RecvPace pace = {});
// The validation step of receiveReply on a reply already in memory.
bool isValidReply(const uint8_t* frame);
// True when bytes 2..91 of two replies differ.
bool replyDiffers(const uint8_t* reply, const uint8_t* previous);
