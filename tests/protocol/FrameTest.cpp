// Wire vectors of the requests, reply validation and decoding, and receiveReply
// against a real socket peer that writes whatever the test gives it.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <numeric>
#include <string>
#include <vector>

#include "protocol/DeviceStatus.h"
#include "protocol/Frame.h"
#include "protocol/Text1251.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes WireOf(const Frame& frame) {
  Frame copy = frame;
  completeFrame(copy.data());
  return Bytes(copy.begin(), copy.begin() + frameWireSize(copy.data()));
}

Bytes Hex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i < text.size(); i += 3)
    out.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// A valid reply with the given bytes 2.. filled in by the caller.
Bytes MakeReply(uint8_t flags = 1) {
  Bytes r(ReplySize, 0);
  r[0] = ReplyLength;
  r[3] = 125;
  r[9] = flags;
  completeFrame(r.data());
  return r;
}

TEST(FrameRequests, WireVectors) {
  Frame f{};
  buildStatusRequest(f);
  EXPECT_EQ(WireOf(f), Hex("02 01 FF"));
  buildByeRequest(f);
  EXPECT_EQ(WireOf(f), Hex("02 99 67"));
  const struct {
    uint8_t value;
    const char* wire;
  } controls[] = {{ControlValue::Channel1, "03 02 01 FD"},
                  {ControlValue::Channel2, "03 02 02 FC"},
                  {ControlValue::BypassOff, "03 02 10 EE"},
                  {ControlValue::BypassOn, "03 02 20 DE"},
                  {ControlValue::Auto, "03 02 80 7E"}};
  for (const auto& c : controls) {
    buildControlRequest(f, c.value);
    EXPECT_EQ(WireOf(f), Hex(c.wire)) << int(c.value);
  }
}

TEST(FrameRequests, SetNameFrames) {
  Frame f;
  f.fill(0xAA);  // leftovers of an earlier frame must not leak into the name field
  buildSetNameRequest(f, "ABC");
  Bytes expected = Hex("42 03 41 42 43");
  expected.resize(66, 0);
  expected.push_back(0x37);
  EXPECT_EQ(WireOf(f), expected);

  buildSetNameRequest(f, "");
  Bytes empty = Hex("42 03");
  empty.resize(66, 0);
  empty.push_back(0xFD);
  EXPECT_EQ(WireOf(f), empty);

  const std::string name64(64, 'x'), name70(70, 'y');
  buildSetNameRequest(f, name64);
  Bytes w = WireOf(f);
  ASSERT_EQ(w.size(), 67u);
  EXPECT_EQ(std::string(w.begin() + 2, w.begin() + 66), name64);
  buildSetNameRequest(f, name70);
  w = WireOf(f);
  ASSERT_EQ(w.size(), 67u);
  EXPECT_EQ(std::string(w.begin() + 2, w.begin() + 66), std::string(64, 'y'));
  EXPECT_EQ(uint8_t(w[1] + std::accumulate(w.begin() + 2, w.end(), 0)), 0);

  // A Cyrillic name goes out in code page 1251.
  const QByteArray cyr = toCp1251(QString::fromUtf8("Щит-1 ё€"));
  EXPECT_EQ(cyr, QByteArray("\xD9\xE8\xF2-1 \xB8\x88"));
  EXPECT_EQ(toCp1251(QString::fromUtf8("中")), QByteArray("?"));
  EXPECT_EQ(fromCp1251(cyr), QString::fromUtf8("Щит-1 ё€"));
}

TEST(FrameRequests, ChecksumOfShortFrames) {
  uint8_t one[2] = {1, 0x55};
  completeFrame(one);
  EXPECT_EQ(one[1], 0);
  uint8_t zero[1] = {0};
  completeFrame(zero);
  EXPECT_EQ(zero[0], 0);
}

TEST(FrameReplies, ValidationAndChangeDetection) {
  Bytes r = MakeReply();
  EXPECT_TRUE(isValidReply(r.data()));
  Bytes bad = r;
  bad[92] = uint8_t(bad[92] + 1);
  EXPECT_FALSE(isValidReply(bad.data()));

  Bytes other = r;
  other[1] = 0x33;  // byte 1 and the checksum take no part in change detection
  completeFrame(other.data());
  EXPECT_FALSE(replyDiffers(other.data(), r.data()));
  for (int i : {2, 9, 50, 91}) {
    Bytes changed = r;
    changed[i] ^= 0x10;
    EXPECT_TRUE(replyDiffers(changed.data(), r.data())) << i;
  }
}

TEST(FrameReplies, DecodeByteMap) {
  Bytes r(ReplySize, 0);
  r[0] = ReplyLength;
  r[2] = 0x12;
  r[3] = 109;
  r[4] = 2;  // any nonzero byte is true
  r[5] = 0;
  r[6] = 0x66;
  r[7] = 1;
  r[8] = 0;
  r[9] = 0x4A;
  for (int i = 10; i < 75; ++i)
    r[i] = 'N';  // no zero byte: all 65 bytes
  r[75] = 'I';
  r[76] = 'n';
  r[91] = 3;
  DeviceStatus f = decodeStatus(r.data());
  EXPECT_EQ(f.byte2, 0x12);
  EXPECT_EQ(f.type, 109);
  EXPECT_TRUE(f.signal1);
  EXPECT_FALSE(f.signal2);
  EXPECT_EQ(f.byte6, 0x66);
  EXPECT_TRUE(f.power1);
  EXPECT_FALSE(f.power2);
  EXPECT_EQ(f.flags, 0x4A);
  EXPECT_TRUE(f.bypass);
  EXPECT_EQ(f.name.size(), 65);
  EXPECT_EQ(f.info, QStringLiteral("In"));
  EXPECT_EQ(f.byte91, 3);

  for (int i = 75; i < 91; ++i)
    r[i] = 'i';
  r[20] = 0;
  f = decodeStatus(r.data());
  EXPECT_EQ(f.name, QString(10, 'N'));
  EXPECT_EQ(f.info, QString(16, 'i'));
}

// receiveReply over one end of a connected socket pair; the test writes the peer's
// bytes and closes the peer when told.
class ReceiveReplyTest : public ::testing::Test {
protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    mine = TcpConnection(fds[0]);
    peer = fds[1];
  }
  void TearDown() override {
    if (peer >= 0)
      close(peer);
  }
  void PeerWrites(const Bytes& bytes) {
    ASSERT_EQ(send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  void PeerCloses() {
    close(peer);
    peer = -1;
  }
  bool Receive() {
    error = receiveReply(mine, frame, cancel);
    return !error;
  }

  TcpConnection mine;
  std::error_code error;
  int peer = -1;
  Frame frame{};
  CancelFlag cancel{false};
};

TEST_F(ReceiveReplyTest, AcceptsAValidReply) {
  const Bytes r = MakeReply(0x42);
  PeerWrites(r);
  ASSERT_TRUE(Receive());
  EXPECT_TRUE(std::equal(r.begin(), r.end(), frame.begin()));
}

TEST_F(ReceiveReplyTest, WrongLengthBytesAreReadBeforeTheReplyIsRefused) {
  for (uint8_t length : {91, 93}) {
    Bytes r(size_t(length) + 1, 0);
    r[0] = length;
    completeFrame(r.data());
    PeerWrites(r);
    EXPECT_FALSE(Receive()) << int(length);
    EXPECT_EQ(error, std::errc::bad_message) << int(length);
    // Every byte the length announced was consumed: the next valid reply reads clean.
    PeerWrites(MakeReply());
    EXPECT_TRUE(Receive()) << int(length);
  }
}

TEST_F(ReceiveReplyTest, RefusesBadChecksumAndPeerClose) {
  Bytes r = MakeReply();
  r[92] = uint8_t(r[92] - 1);
  PeerWrites(r);
  EXPECT_FALSE(Receive());
  EXPECT_EQ(error, std::errc::bad_message);

  Bytes half = MakeReply();
  half.resize(40);
  PeerWrites(half);
  PeerCloses();
  EXPECT_FALSE(Receive());
  EXPECT_EQ(error, std::errc::connection_reset);
}

TEST_F(ReceiveReplyTest, CancelFlagEndsTheWaitWithoutReading) {
  cancel = true;
  PeerWrites(MakeReply());
  EXPECT_FALSE(Receive());
  EXPECT_EQ(error, std::errc::operation_canceled);
  cancel = false;
  EXPECT_TRUE(Receive());  // nothing was consumed by the cancelled read
}

}  // namespace
