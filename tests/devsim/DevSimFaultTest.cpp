// The simulated device's fault modes on real loopback sockets, each switched on
// and off while the device runs (addresses 127.0.3.3x, and 127.0.7.20x for the
// link-level faults: cut replies, resets, noise, a device that reads nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

#include "tools/devsim/DevSim.h"
#include "tests/support/Loopback.h"
#include "RawClient.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Switches faults on and off in a simulated device inside the test process and watches both ends:
// the bytes and the kind of close a raw client sees, and the device's own counters, state and log
// of received frames. Each setFaults call replaces the whole set, so passing {} ends every fault.
// The device works alongside the test, so a test waits for the log to show a request before it
// changes the faults that request should meet. To show that a reply was never sent, the state is
// changed first: a late reply would carry the old name and arrive ahead of the new one.
void Rename(DevSim& sim, const std::string& name) {
  sim.update([&](DevSimState& s) { s.name = name; });
}

}  // namespace

TEST(DevSimFaults, SilentDeviceReadsButNeverAnswers) {
  DevSim sim(loopback(LoopbackBlock::DevSim, 30));
  DevSimFaults faults;
  faults.silent = true;
  sim.setFaults(faults);
  ASSERT_TRUE(sim.start());
  RawClient client;
  ASSERT_TRUE(client.Connect(loopback(LoopbackBlock::DevSim, 30)));

  ASSERT_TRUE(client.Send(PollFrame));
  ASSERT_TRUE(client.Send(ControlFrame(2)));
  // Both requests must be taken in while the device is still silent. One that arrived after the
  // fault was cleared would be answered and spoil the check below.
  ASSERT_TRUE(WaitUntil([&] { return sim.received().size() == 2; }));
  EXPECT_EQ(sim.state().flags, 0x02);  // requests are still acted on

  // Once silence ends, the first bytes to arrive answer the next request: a reply
  // to the earlier ones would carry the old name.
  sim.setFaults({});
  Rename(sim, "talking again");
  EXPECT_EQ(NameField(Exchange(client, PollFrame)), "talking again");
  EXPECT_TRUE(WaitUntil([&] { return sim.repliesSent() == 1; }));
  EXPECT_EQ(sim.openLinks(), 1);
}

TEST(DevSimFaults, CloseAfterRepliesCountsEachLink) {
  DevSim sim(loopback(LoopbackBlock::DevSim, 31));
  DevSimFaults faults;
  faults.closeAfterReplies = 2;
  sim.setFaults(faults);
  ASSERT_TRUE(sim.start());

  // The second link must also get two replies. A count kept for the whole device would already
  // stand at 2 and close it too early.
  for (int link = 0; link < 2; ++link) {
    RawClient client;
    ASSERT_TRUE(client.Connect(loopback(LoopbackBlock::DevSim, 31)));
    Exchange(client, PollFrame);
    Exchange(client, PollFrame);
    EXPECT_TRUE(client.WaitClosed()) << "link " << link;
  }
  EXPECT_TRUE(WaitUntil([&] { return sim.openLinks() == 0; }));
  EXPECT_EQ(sim.repliesSent(), 4);

  // 0: every link is closed as soon as it is accepted.
  faults.closeAfterReplies = 0;
  sim.setFaults(faults);
  RawClient at0;
  ASSERT_TRUE(at0.Connect(loopback(LoopbackBlock::DevSim, 31)));
  EXPECT_TRUE(at0.WaitClosed());

  // Lowering the count closes a link that has already had that many replies.
  faults.closeAfterReplies = -1;
  sim.setFaults(faults);
  RawClient open;
  ASSERT_TRUE(open.Connect(loopback(LoopbackBlock::DevSim, 31)));
  Exchange(open, PollFrame);
  faults.closeAfterReplies = 1;
  sim.setFaults(faults);
  EXPECT_TRUE(open.WaitClosed());
  // The two links of the loop, the one closed on arrival and the last one make four: a link closed
  // before any exchange still counts as accepted.
  EXPECT_EQ(sim.accepted(), 4);
}

TEST(DevSimFaults, LengthByteIsFollowedByThatManyBytes) {
  DevSim sim(loopback(LoopbackBlock::DevSim, 32));
  DevSimState s;
  s.name = "Length";
  sim.setState(s);
  ASSERT_TRUE(sim.start());
  // Taken before any fault is set, so this is the regular frame that the altered ones are compared
  // with.
  const ByteVector reply = sim.buildReply();

  // 91 leaves out the checksum, 0 sends the length byte alone, and 93 and 255 fill up with zeros.
  // With 255, body bytes 0 to 91 are reply bytes 1 to 92 and the other 163 are zero. 92 is the
  // regular length, sent through the same path.
  for (int length : {91, 93, 0, 255, 92}) {
    DevSimFaults faults;
    faults.lengthByte = length;
    sim.setFaults(faults);
    RawClient client;
    ASSERT_TRUE(client.Connect(loopback(LoopbackBlock::DevSim, 32)));
    // Two rounds: the second length byte stands exactly where the first frame ended.
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(client.Send(PollFrame));
      const auto head = client.Read(1);
      ASSERT_TRUE(head.has_value());
      EXPECT_EQ((*head)[0], length);
      const auto body = client.Read(size_t(length));
      ASSERT_TRUE(body.has_value()) << "length " << length;
      // The body starts after the length byte, so its byte i is byte i + 1 of the regular reply,
      // or 0 once that frame is used up.
      for (size_t i = 0; i < body->size(); ++i)
        EXPECT_EQ((*body)[i], i + 1 < reply.size() ? reply[i + 1] : 0)
            << "length " << length << " byte " << i + 1;
    }
  }
}

TEST(DevSimFaults, BadChecksumIsOffByOneUntilCleared) {
  DevSim sim(loopback(LoopbackBlock::DevSim, 33));
  ASSERT_TRUE(sim.start());
  RawClient client;
  ASSERT_TRUE(client.Connect(loopback(LoopbackBlock::DevSim, 33)));
  const ByteVector good = sim.buildReply();

  DevSimFaults faults;
  faults.badChecksum = true;
  sim.setFaults(faults);
  ByteVector wrong = good;
  // Byte 92 is the last of the frame, its checksum. The cast makes 255 wrap to 0, as it does in a
  // byte on the wire.
  wrong[92] = uint8_t(wrong[92] + 1);
  EXPECT_EQ(Exchange(client, PollFrame), wrong);

  sim.setFaults({});
  EXPECT_EQ(Exchange(client, PollFrame), good);
}

TEST(DevSimFaults, ReplyDelayHoldsUpOnlyItsOwnLink) {
  DevSim sim(loopback(LoopbackBlock::DevSim, 34));
  ASSERT_TRUE(sim.start());
  RawClient slow, fast;
  ASSERT_TRUE(slow.Connect(loopback(LoopbackBlock::DevSim, 34)));
  ASSERT_TRUE(fast.Connect(loopback(LoopbackBlock::DevSim, 34)));

  DevSimFaults faults;
  faults.replyDelayMs = 60000;
  sim.setFaults(faults);
  ASSERT_TRUE(slow.Send(PollFrame));
  // The delay is fixed when the request is taken in. Clearing the fault before that would let this
  // reply go out at once, and nothing would be left waiting.
  ASSERT_TRUE(WaitUntil([&] { return sim.received().size() == 1; }));

  sim.setFaults({});
  EXPECT_EQ(Exchange(fast, PollFrame)[0], 92);
  EXPECT_TRUE(slow.ReadSome(20ms).empty());  // its minute is far from over
  // Only the fast link's reply is counted; one that is held back does not count until it is sent.
  EXPECT_EQ(sim.repliesSent(), 1);

  // A short delay: the reply comes, and not before its time.
  faults.replyDelayMs = 300;
  sim.setFaults(faults);
  // The clock is read before the request goes out, so time lost on the way can only lengthen the
  // result and never makes the lower bound fail.
  const auto sent = Clock::now();
  EXPECT_EQ(Exchange(fast, PollFrame)[0], 92);
  EXPECT_GE(Clock::now() - sent, 300ms);
}

TEST(DevSimFaults, DripSendsTheReplyByteByByte) {
  DevSim sim(loopback(LoopbackBlock::DevSim, 35));
  ASSERT_TRUE(sim.start());
  RawClient client;
  ASSERT_TRUE(client.Connect(loopback(LoopbackBlock::DevSim, 35)));
  DevSimFaults faults;
  faults.dripIntervalMs = 5;
  sim.setFaults(faults);

  const auto sent = Clock::now();
  ASSERT_TRUE(client.Send(PollFrame));
  const auto got = client.Read(93);
  // 92 gaps of at least 5 ms each between the first byte and the last.
  EXPECT_GE(Clock::now() - sent, 460ms);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, sim.buildReply());
  EXPECT_TRUE(WaitUntil([&] { return sim.repliesSent() == 1; }));

  // With a long gap the first byte comes alone.
  faults.dripIntervalMs = 60000;
  sim.setFaults(faults);
  ASSERT_TRUE(client.Send(PollFrame));
  EXPECT_EQ(client.Read(1).value_or(ByteVector{0}), ByteVector{92});
  EXPECT_TRUE(client.ReadSome(50ms).empty());
  // A reply counts once its last byte is out. The second one is stuck after its first byte, so the
  // count stays at 1.
  EXPECT_EQ(sim.repliesSent(), 1);
}

TEST(DevSimFaults, RefusedConnectionsLeaveOpenLinksServed) {
  DevSim sim(loopback(LoopbackBlock::DevSim, 36));
  ASSERT_TRUE(sim.start());
  RawClient before;
  ASSERT_TRUE(before.Connect(loopback(LoopbackBlock::DevSim, 36)));

  DevSimFaults faults;
  faults.refuseConnections = true;
  sim.setFaults(faults);
  RawClient refused;
  // Cleared so that the code checked below comes from this attempt and not from an earlier call.
  errno = 0;
  EXPECT_FALSE(refused.Connect(loopback(LoopbackBlock::DevSim, 36)));
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_EQ(Exchange(before, PollFrame)[0], 92);

  sim.setFaults({});
  RawClient after;
  ASSERT_TRUE(after.Connect(loopback(LoopbackBlock::DevSim, 36)));
  EXPECT_EQ(Exchange(after, PollFrame)[0], 92);
  // Only the links made before and after the fault count; the refused attempt never reached the
  // device.
  EXPECT_EQ(sim.accepted(), 2);
}

TEST(DevSimFaults, RefusingFromTheStartListensOnceCleared) {
  DevSim sim(loopback(LoopbackBlock::DevSim, 37));
  DevSimFaults faults;
  faults.refuseConnections = true;
  sim.setFaults(faults);
  // Starting succeeds although the device takes no connections yet. Clearing the fault is enough
  // to make it listen, without a second start.
  ASSERT_TRUE(sim.start());
  RawClient client;
  EXPECT_FALSE(client.Connect(loopback(LoopbackBlock::DevSim, 37)));
  sim.setFaults({});
  ASSERT_TRUE(client.Connect(loopback(LoopbackBlock::DevSim, 37)));
  EXPECT_EQ(Exchange(client, PollFrame)[0], 92);
}

namespace {

// Reads until the link ends: the bytes that came first, and whether it ended in a
// reset (ECONNRESET) rather than an orderly close. Nothing when it stays open.
struct LinkEnd {
  ByteVector Bytes;
  bool Reset = false;
};

std::optional<LinkEnd> ReadToEnd(RawClient& client) {
  LinkEnd end;
  // MSG_DONTWAIT keeps recv from blocking, so the time limit of WaitUntil holds even when the link
  // stays open and quiet. No data yet gives -1 with another errno, and the loop tries again.
  const bool ended = WaitUntil([&] {
    uint8_t buffer[512];
    const ssize_t got = recv(client.Fd(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0)
      end.Bytes.insert(end.Bytes.end(), buffer, buffer + got);
    // errno is looked at only after a failed recv, since a successful one leaves an older value in
    // place.
    if (got < 0 && errno == ECONNRESET)
      end.Reset = true;
    // A result of 0 is the peer's orderly close. Bytes gathered in earlier rounds are kept in both
    // cases, so a cut reply can be compared up to its end.
    return got == 0 || end.Reset;
  });
  if (!ended)
    return std::nullopt;
  return end;
}

}  // namespace

TEST(DevSimFaults, CloseAfterBytesCutsTheReplyInOrderOrWithAReset) {
  DevSim sim(loopback(LoopbackBlock::Faults, 201));
  ASSERT_TRUE(sim.start());
  const ByteVector reply = sim.buildReply();
  for (bool reset : {false, true}) {
    // With a cut of 0 no reply byte arrives at all, yet the link must still end. 1 stops after the
    // length byte, and 50 in the middle of the frame.
    for (int cut : {0, 1, 50}) {
      DevSimFaults faults;
      faults.closeAfterBytes = cut;
      faults.resetLinks = reset;
      sim.setFaults(faults);
      RawClient client;
      ASSERT_TRUE(client.Connect(loopback(LoopbackBlock::Faults, 201)));
      ASSERT_TRUE(client.Send(PollFrame));
      const auto end = ReadToEnd(client);
      ASSERT_TRUE(end.has_value()) << cut;
      EXPECT_EQ(end->Bytes, ByteVector(reply.begin(), reply.begin() + cut)) << cut;
      EXPECT_EQ(end->Reset, reset) << cut;
    }
  }
  // A cut beyond the reply leaves it whole and the link open.
  DevSimFaults faults;
  // 93 is the full length of a reply, so nothing is left to cut. Two replies make 186 bytes on one
  // link, which shows that the count starts again with each reply.
  faults.closeAfterBytes = 93;
  sim.setFaults(faults);
  RawClient client;
  ASSERT_TRUE(client.Connect(loopback(LoopbackBlock::Faults, 201)));
  EXPECT_EQ(Exchange(client, PollFrame), reply);
  EXPECT_EQ(Exchange(client, PollFrame), reply);
  EXPECT_TRUE(WaitUntil([&] { return sim.repliesSent() == 2; }));
  EXPECT_EQ(sim.openLinks(), 1);
}

TEST(DevSimFaults, ResetLinksAlsoResetsAfterTheLastReplyAndOnDrop) {
  DevSim sim(loopback(LoopbackBlock::Faults, 202));
  DevSimFaults faults;
  // The two faults work together: the one reply must arrive whole, and only then does the link
  // end, with a reset in place of an orderly close.
  faults.closeAfterReplies = 1;
  faults.resetLinks = true;
  sim.setFaults(faults);
  ASSERT_TRUE(sim.start());
  RawClient client;
  ASSERT_TRUE(client.Connect(loopback(LoopbackBlock::Faults, 202)));
  ASSERT_TRUE(client.Send(PollFrame));
  auto end = ReadToEnd(client);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->Bytes, sim.buildReply());
  EXPECT_TRUE(end->Reset);

  // With the reply limit off, nothing but dropLinks ends the next link. resetLinks is still set in
  // the same struct, so that end must be a reset too.
  faults.closeAfterReplies = -1;
  sim.setFaults(faults);
  ASSERT_TRUE(client.Connect(loopback(LoopbackBlock::Faults, 202)));
  sim.dropLinks();
  end = ReadToEnd(client);
  ASSERT_TRUE(end.has_value());
  EXPECT_TRUE(end->Reset);
}

TEST(DevSimFaults, GarbageAnswersEachRequestWithNoise) {
  DevSim sim(loopback(LoopbackBlock::Faults, 203));
  DevSimFaults faults;
  faults.garbage = true;
  sim.setFaults(faults);
  ASSERT_TRUE(sim.start());
  RawClient client;
  ASSERT_TRUE(client.Connect(loopback(LoopbackBlock::Faults, 203)));
  ByteVector first;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(client.Send(PollFrame));
    const auto noise = client.Read(256);
    ASSERT_TRUE(noise.has_value());
    // 92 is the byte every regular reply starts with. Noise without it can never be taken for the
    // start of one.
    EXPECT_EQ(std::count(noise->begin(), noise->end(), 92), 0);
    // In the first round this compares with an empty vector and cannot fail; the second round
    // shows that the noise differs from one request to the next.
    EXPECT_NE(*noise, first);
    first = *noise;
  }
  EXPECT_TRUE(client.ReadSome(50ms).empty());  // nothing beyond the answers
  EXPECT_EQ(sim.received().size(), 2u);

  sim.setFaults({});
  // A regular reply straight after the noise shows that no rest of it was left to be sent.
  EXPECT_EQ(Exchange(client, PollFrame), sim.buildReply());
}

TEST(DevSimFaults, ReadNothingLeavesRequestsUnreadUntilCleared) {
  DevSim sim(loopback(LoopbackBlock::Faults, 204));
  DevSimFaults faults;
  faults.readNothing = true;
  sim.setFaults(faults);
  ASSERT_TRUE(sim.start());
  RawClient client;
  ASSERT_TRUE(client.Connect(loopback(LoopbackBlock::Faults, 204)));
  ASSERT_TRUE(client.Send(PollFrame));
  ASSERT_TRUE(client.Send(ControlFrame(2)));
  // The sends above succeed because the kernel holds the bytes for the device. Nothing is logged
  // or acted on, so the flags keep their initial 1.
  EXPECT_TRUE(client.ReadSome(200ms).empty());
  EXPECT_TRUE(sim.received().empty());
  EXPECT_EQ(sim.state().flags, 1);

  sim.setFaults({});
  // Waiting for both replies means both requests have been handled, so the log and the flags can
  // be read without a further wait.
  ASSERT_TRUE(client.Read(2 * 93).has_value());
  ASSERT_EQ(sim.received().size(), 2u);
  EXPECT_EQ(sim.received()[1], ControlFrame(2));
  EXPECT_EQ(sim.state().flags, 2);

  // On a link accepted while the fault holds, writing soon stalls for good.
  sim.setFaults(faults);
  RawClient writer;
  ASSERT_TRUE(writer.Connect(loopback(LoopbackBlock::Faults, 204)));
  const ByteVector chunk(65536, 0);
  size_t total = 0;
  bool stalled = false;
  const auto end = Clock::now() + 10s;
  // The time and the 64 MiB limit end the loop if the device does read after all; the checks below
  // then fail instead of the test hanging.
  while (!stalled && Clock::now() < end && total < (64u << 20)) {
    // MSG_NOSIGNAL turns a write to a closed link into an error return, where SIGPIPE would end
    // the whole test program.
    const ssize_t sent = send(writer.Fd(), chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) {
      total += size_t(sent);
      continue;
    }
    pollfd pfd{writer.Fd(), POLLOUT, 0};
    // poll returns 0 only when no room appeared for 500 ms. If some did, the loop goes on writing,
    // so a short pause is not taken for a stall.
    stalled = poll(&pfd, 1, 500) == 0;
  }
  EXPECT_TRUE(stalled) << total;
  // What was accepted before the stall sits in the socket buffers of the two ends, and those must
  // fill well before 16 MiB.
  EXPECT_LT(total, size_t(16u << 20));
  sim.dropLinks();
  EXPECT_TRUE(writer.WaitClosed());
}

TEST(DevSimFaults, FloodSendsNoiseUnaskedAndCountsNoReplies) {
  DevSim sim(loopback(LoopbackBlock::Faults, 205));
  DevSimFaults faults;
  faults.flood = true;
  sim.setFaults(faults);
  ASSERT_TRUE(sim.start());
  RawClient client;
  ASSERT_TRUE(client.Connect(loopback(LoopbackBlock::Faults, 205)));
  // Nothing has been sent yet, so all of these bytes come unasked.
  const auto noise = client.Read(100000);
  ASSERT_TRUE(noise.has_value());
  EXPECT_EQ(std::count(noise->begin(), noise->end(), 92), 0);
  ASSERT_TRUE(client.Send(PollFrame));
  ASSERT_TRUE(WaitUntil([&] { return sim.received().size() == 1; }));
  EXPECT_TRUE(client.Read(100000).has_value());  // still flooding, request or not
  // The request was read and logged during the flood, but noise never counts as a reply to it.
  EXPECT_EQ(sim.repliesSent(), 0);

  // A peer that goes away mid-flood is let go.
  client.Close();
  EXPECT_TRUE(WaitUntil([&] { return sim.openLinks() == 0; }));
}
