// The simulated device on real loopback sockets: exchanges, request effects, the
// record of received frames, several links, dropping links, start and stop.
#include <gtest/gtest.h>

#include <cerrno>

#include "tools/devsim/DevSim.h"
#include "tests/support/Loopback.h"
#include "RawClient.h"
#include "SampleState.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;

}  // namespace

// Runs the device without faults inside the test process and compares three views of it: the
// replies on the wire, the state it reports, and its log and counters. A request passes from the
// client into the log, changes the state if it is a valid command, and is answered with a frame
// built from the state after that change. All links share this one state. The reply counter is
// read through WaitUntil, because the client can have the bytes before the device has counted
// them. Stopping ends the links and resets the counters, but keeps the log.
TEST(DevSim, PollIsAnsweredWithTheCurrentState) {
  DevSim sim(loopback(LoopbackBlock::DevSim, 1));
  DevSimState s = SampleState();
  sim.setState(s);
  ASSERT_TRUE(sim.start());
  RawClient client;
  ASSERT_TRUE(client.Connect(loopback(LoopbackBlock::DevSim, 1)));

  const ByteVector expected = SampleReply();
  EXPECT_EQ(Exchange(client, PollFrame), expected);
  EXPECT_EQ(sim.buildReply(), expected);

  // Changes made while running show in the next reply.
  s.flags = 0x02;
  sim.setState(s);
  ByteVector reply = Exchange(client, PollFrame);
  EXPECT_EQ(reply[9], 0x02);
  EXPECT_TRUE(ChecksumOk(reply));
  // update edits the current state where setState replaces it, so the flags 0x02 set above must
  // still be in the same reply.
  sim.update([](DevSimState& state) { state.signal2 = 1; });
  reply = Exchange(client, PollFrame);
  EXPECT_EQ(reply[5], 1);
  EXPECT_EQ(reply[9], 0x02);
  EXPECT_TRUE(ChecksumOk(reply));

  EXPECT_EQ(sim.accepted(), 1);
  EXPECT_TRUE(WaitUntil([&] { return sim.repliesSent() == 3; }));
  EXPECT_EQ(sim.received(), (std::vector<ByteVector>{PollFrame, PollFrame, PollFrame}));
}

TEST(DevSim, ControlRequestsChangeTheFlagsOfTheirOwnReply) {
  DevSim sim(loopback(LoopbackBlock::DevSim, 2));
  ASSERT_TRUE(sim.start());
  RawClient client;
  ASSERT_TRUE(client.Connect(loopback(LoopbackBlock::DevSim, 2)));

  struct ScriptStep {
    uint8_t Value, Flags;
  };
  // Traced from the initial flags 0x01: 2 swaps the low bits to 0x02, 32 adds 0x08 (0x0A), 1 swaps
  // the low bits back (0x09), 128 adds 0x80 (0x89), 16 clears 0x08 (0x81), 7 changes nothing, and
  // 2 gives 0x82. Each reply already shows the effect of its own request.
  const ScriptStep steps[] = {{2, 0x02},  {32, 0x0A}, {1, 0x09}, {128, 0x89},
                              {16, 0x81}, {7, 0x81},  {2, 0x82}};
  for (const ScriptStep& step : steps) {
    const ByteVector reply = Exchange(client, ControlFrame(step.Value));
    EXPECT_EQ(reply[0], 92);
    EXPECT_EQ(reply[9], step.Flags) << "value " << int(step.Value);
    EXPECT_TRUE(ChecksumOk(reply));
  }
  EXPECT_EQ(sim.state().flags, 0x82);
}

TEST(DevSim, SetNameRequestRenamesTheDevice) {
  DevSim sim(loopback(LoopbackBlock::DevSim, 3));
  DevSimState s;
  // Longer than the name that replaces it, so any rest of the old one would show after "ABC".
  s.name = "Old name that is rather long";
  sim.setState(s);
  ASSERT_TRUE(sim.start());
  RawClient client;
  ASSERT_TRUE(client.Connect(loopback(LoopbackBlock::DevSim, 3)));

  ByteVector reply = Exchange(client, SetNameFrame("ABC"));
  EXPECT_EQ(NameField(reply), "ABC");
  EXPECT_TRUE(ChecksumOk(reply));
  reply = Exchange(client, SetNameFrame(std::string(64, 'z')));
  EXPECT_EQ(NameField(reply), std::string(64, 'z'));
  // An empty name is a real value that clears the old one, not a request to leave it alone.
  reply = Exchange(client, SetNameFrame(""));
  EXPECT_EQ(NameField(reply), "");
  EXPECT_EQ(sim.state().name, "");
}

TEST(DevSim, EndOfConnectionIsRecordedButNotAnswered) {
  DevSim sim(loopback(LoopbackBlock::DevSim, 4));
  ASSERT_TRUE(sim.start());
  RawClient client;
  ASSERT_TRUE(client.Connect(loopback(LoopbackBlock::DevSim, 4)));

  ASSERT_TRUE(client.Send(ByeFrame));
  // The bye must be taken in before the rename. Otherwise a reply to it could already carry the
  // new name and pass for the answer to the poll.
  ASSERT_TRUE(WaitUntil([&] { return sim.received().size() == 1; }));
  // A reply to the bye would carry the old name and arrive first.
  sim.update([](DevSimState& s) { s.name = "after bye"; });
  const ByteVector reply = Exchange(client, PollFrame);
  EXPECT_EQ(NameField(reply), "after bye");
  EXPECT_EQ(sim.received(), (std::vector<ByteVector>{ByeFrame, PollFrame}));
  EXPECT_TRUE(WaitUntil([&] { return sim.repliesSent() == 1; }));
  EXPECT_EQ(sim.openLinks(), 1);  // the peer closes, not the device

  client.Close();
  EXPECT_TRUE(WaitUntil([&] { return sim.openLinks() == 0; }));
}

TEST(DevSim, RecordsEveryFrameInOrderHoweverItArrives) {
  DevSim sim(loopback(LoopbackBlock::DevSim, 5));
  ASSERT_TRUE(sim.start());
  RawClient client;
  ASSERT_TRUE(client.Connect(loopback(LoopbackBlock::DevSim, 5)));

  const ByteVector control = ControlFrame(2);
  const ByteVector name = SetNameFrame("Split");
  const ByteVector badControl = {0x03, 0x02, 0x01, 0xFC};  // checksum should be FD
  // Its checksum is right, as 0x07 + 0xF9 is 0 modulo 256; only the command is one the device does
  // not know.
  const ByteVector unknown = {0x02, 0x07, 0xF9};

  // Frames are told apart by their length byte, not by how the bytes arrive, so one read may bring
  // two of them or only part of one.
  ByteVector together = PollFrame;  // two frames in one write
  together.insert(together.end(), control.begin(), control.end());
  ASSERT_TRUE(client.Send(together));
  ASSERT_TRUE(
      client.Send(ByteVector(name.begin(), name.begin() + 1)));  // then one frame in three writes
  // Waiting here gives the device time to read the lone first byte by itself. Sent without a
  // pause, TCP could join the pieces and the split would go untested.
  ASSERT_TRUE(WaitUntil([&] { return sim.received().size() == 2; }));
  ASSERT_TRUE(client.Send(ByteVector(name.begin() + 1, name.begin() + 40)));
  ASSERT_TRUE(client.Send(ByteVector(name.begin() + 40, name.end())));
  ASSERT_TRUE(client.Send(badControl));
  ASSERT_TRUE(client.Send(unknown));

  std::vector<ByteVector> replies;
  // Five frames bring five replies: the one with the wrong checksum and the unknown one are
  // answered too, with the state unchanged.
  for (int i = 0; i < 5; ++i) {
    const auto reply = client.Read(93);
    ASSERT_TRUE(reply.has_value()) << "reply " << i;
    replies.push_back(*reply);
  }
  EXPECT_EQ(replies[0][9], 0x01);
  EXPECT_EQ(replies[1][9], 0x02);
  EXPECT_EQ(NameField(replies[2]), "Split");
  EXPECT_EQ(replies[3][9], 0x02);  // the corrupted control was not acted on
  EXPECT_EQ(replies[4], replies[3]);
  EXPECT_EQ(sim.received(),
            (std::vector<ByteVector>{PollFrame, control, name, badControl, unknown}));

  sim.clearReceived();
  EXPECT_TRUE(sim.received().empty());
  Exchange(client, PollFrame);
  // takeReceived hands over the log and empties it in one step.
  EXPECT_EQ(sim.takeReceived(), std::vector<ByteVector>{PollFrame});
  EXPECT_TRUE(sim.received().empty());
}

TEST(DevSim, ServesSeveralLinksAtOnce) {
  DevSim sim(loopback(LoopbackBlock::DevSim, 6));
  ASSERT_TRUE(sim.start());
  RawClient a, b;
  ASSERT_TRUE(a.Connect(loopback(LoopbackBlock::DevSim, 6)));
  ASSERT_TRUE(b.Connect(loopback(LoopbackBlock::DevSim, 6)));
  EXPECT_TRUE(WaitUntil([&] { return sim.openLinks() == 2; }));

  // A request half sent on one link does not hold up the other.
  const ByteVector control = ControlFrame(2);
  // Two of the four bytes are sent. Until the rest arrives the request has no effect, so the other
  // link still sees flags 0x01.
  ASSERT_TRUE(a.Send(ByteVector(control.begin(), control.begin() + 2)));
  EXPECT_EQ(Exchange(b, PollFrame)[9], 0x01);
  ASSERT_TRUE(a.Send(ByteVector(control.begin() + 2, control.end())));
  EXPECT_EQ(a.Read(93).value_or(ByteVector(93, 0))[9], 0x02);
  EXPECT_EQ(Exchange(b, PollFrame)[9], 0x02);  // one device, one state

  a.Close();
  EXPECT_TRUE(WaitUntil([&] { return sim.openLinks() == 1; }));
  // accepted counts links since the start and does not go down when one closes, unlike openLinks.
  EXPECT_EQ(sim.accepted(), 2);
  Exchange(b, PollFrame);
}

TEST(DevSim, DropLinksClosesEveryLinkAndKeepsListening) {
  DevSim sim(loopback(LoopbackBlock::DevSim, 7));
  ASSERT_TRUE(sim.start());
  RawClient a, b;
  ASSERT_TRUE(a.Connect(loopback(LoopbackBlock::DevSim, 7)));
  ASSERT_TRUE(b.Connect(loopback(LoopbackBlock::DevSim, 7)));
  // An exchange on each link proves that the device has accepted it. A connect alone can succeed
  // while the link is still queued in the kernel, where dropLinks would not find it.
  Exchange(a, PollFrame);
  Exchange(b, PollFrame);

  sim.dropLinks();
  // Read without waiting: the links must be gone from the count by the time dropLinks returns.
  EXPECT_EQ(sim.openLinks(), 0);
  EXPECT_TRUE(a.WaitClosed());
  EXPECT_TRUE(b.WaitClosed());

  RawClient c;
  ASSERT_TRUE(c.Connect(loopback(LoopbackBlock::DevSim, 7)));
  EXPECT_EQ(Exchange(c, PollFrame)[0], 92);
  EXPECT_EQ(sim.accepted(), 3);
}

TEST(DevSim, StartFailsCleanlyAndCanBeRepeatedAfterStop) {
  // Three octets are refused as an address, and the reason comes back in the error code.
  DevSim notAnAddress("127.0.3");
  std::error_code error;
  EXPECT_FALSE(notAnAddress.start(error));
  EXPECT_EQ(error, std::errc::invalid_argument);

  DevSim sim(loopback(LoopbackBlock::DevSim, 8));
  ASSERT_TRUE(sim.start());
  EXPECT_FALSE(sim.start(error));  // already running
  EXPECT_EQ(error, std::errc::connection_already_in_progress);

  DevSim rival(loopback(LoopbackBlock::DevSim, 8));
  EXPECT_FALSE(rival.start(error));
  EXPECT_EQ(error, std::errc::address_in_use);

  {
    // The block ends the client's life and with it the link, so the wait below sees no open links
    // before the device is stopped.
    RawClient client;
    ASSERT_TRUE(client.Connect(loopback(LoopbackBlock::DevSim, 8)));
    Exchange(client, PollFrame);
    ASSERT_TRUE(client.Send(ByeFrame));
    ASSERT_TRUE(WaitUntil([&] { return sim.received().size() == 2; }));
  }
  EXPECT_TRUE(WaitUntil([&] { return sim.openLinks() == 0; }));
  sim.stop();
  sim.stop();  // a second Stop does nothing

  // The address is free again at once, the counters start over, the log stays.
  ASSERT_TRUE(sim.start());
  EXPECT_EQ(sim.accepted(), 0);
  EXPECT_EQ(sim.repliesSent(), 0);
  EXPECT_EQ(sim.received().size(), 2u);
  RawClient client;
  ASSERT_TRUE(client.Connect(loopback(LoopbackBlock::DevSim, 8)));
  Exchange(client, PollFrame);
  EXPECT_EQ(sim.accepted(), 1);
}

TEST(DevSim, StopIsPromptWithLinksOpenAndRepliesPending) {
  DevSim sim(loopback(LoopbackBlock::DevSim, 9));
  ASSERT_TRUE(sim.start());
  // One link for each state a stop can meet: nothing going on, a reply held back by the delay, and
  // a reply partly sent.
  RawClient idle, waiting, dripping;
  ASSERT_TRUE(idle.Connect(loopback(LoopbackBlock::DevSim, 9)));
  ASSERT_TRUE(waiting.Connect(loopback(LoopbackBlock::DevSim, 9)));
  ASSERT_TRUE(dripping.Connect(loopback(LoopbackBlock::DevSim, 9)));

  DevSimFaults faults;
  faults.replyDelayMs = 60000;
  sim.setFaults(faults);
  ASSERT_TRUE(waiting.Send(PollFrame));
  // The request has to be taken in under the long delay before the faults change. Its reply then
  // goes on waiting although the delay is set back to 0.
  ASSERT_TRUE(WaitUntil([&] { return sim.received().size() == 1; }));
  faults.replyDelayMs = 0;
  faults.dripIntervalMs = 60000;
  sim.setFaults(faults);
  ASSERT_TRUE(dripping.Send(PollFrame));
  // Having the first byte proves that the drip has begun, with the next one a minute away.
  EXPECT_EQ(dripping.Read(1).value_or(ByteVector{0}), ByteVector{92});

  // Not a speed check: a reply delay or a drip that held the thread would keep
  // Stop waiting for a minute.
  const auto before = std::chrono::steady_clock::now();
  sim.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
  EXPECT_EQ(sim.openLinks(), 0);
  EXPECT_TRUE(idle.WaitClosed());
  EXPECT_TRUE(waiting.WaitClosed());
  EXPECT_TRUE(dripping.WaitClosed());
  RawClient late;
  // Shows that the listener is closed as well, not only the links.
  EXPECT_FALSE(late.Connect(loopback(LoopbackBlock::DevSim, 9)));
  EXPECT_EQ(errno, ECONNREFUSED);
}

TEST(DevSim, DestructorStopsARunningDevice) {
  // Declared outside the block so that it outlives the device and can see its link end when the
  // destructor runs without a stop() before it.
  RawClient client;
  {
    DevSim sim(loopback(LoopbackBlock::DevSim, 10));
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(client.Connect(loopback(LoopbackBlock::DevSim, 10)));
    Exchange(client, PollFrame);
  }
  EXPECT_TRUE(client.WaitClosed());
}
