// The simulated device's fault modes on real loopback sockets, each switched on
// and off while the device runs.
#include <gtest/gtest.h>

#include <cerrno>

#include "DevSim.h"
#include "RawClient.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TBytes Exchange(TRawClient& client, const TBytes& request) {
  EXPECT_TRUE(client.Send(request));
  const auto reply = client.Read(93);
  EXPECT_TRUE(reply.has_value()) << "no complete reply";
  return reply.value_or(TBytes(93, 0));
}

std::string NameField(const TBytes& reply) {
  std::string name(reply.begin() + 10, reply.begin() + 75);
  return name.substr(0, name.find('\0'));
}

void Rename(TDevSim& sim, const std::string& name) {
  sim.Update([&](TDevSimState& s) { s.Name = name; });
}

}  // namespace

TEST(DevSimFaults, SilentDeviceReadsButNeverAnswers) {
  TDevSim sim("127.0.3.30");
  TDevSimFaults faults;
  faults.Silent = true;
  sim.SetFaults(faults);
  ASSERT_TRUE(sim.Start());
  TRawClient client;
  ASSERT_TRUE(client.Connect("127.0.3.30"));

  ASSERT_TRUE(client.Send(PollFrame));
  ASSERT_TRUE(client.Send(ControlFrame(2)));
  ASSERT_TRUE(WaitFor([&] { return sim.Received().size() == 2; }));
  EXPECT_EQ(sim.State().Flags, 0x02);  // requests are still acted on

  // Once silence ends, the first bytes to arrive answer the next request: a reply
  // to the earlier ones would carry the old name.
  sim.SetFaults({});
  Rename(sim, "talking again");
  EXPECT_EQ(NameField(Exchange(client, PollFrame)), "talking again");
  EXPECT_TRUE(WaitFor([&] { return sim.RepliesSent() == 1; }));
  EXPECT_EQ(sim.OpenLinks(), 1);
}

TEST(DevSimFaults, CloseAfterRepliesCountsEachLink) {
  TDevSim sim("127.0.3.31");
  TDevSimFaults faults;
  faults.CloseAfterReplies = 2;
  sim.SetFaults(faults);
  ASSERT_TRUE(sim.Start());

  for (int link = 0; link < 2; ++link) {
    TRawClient client;
    ASSERT_TRUE(client.Connect("127.0.3.31"));
    Exchange(client, PollFrame);
    Exchange(client, PollFrame);
    EXPECT_TRUE(client.WaitClosed()) << "link " << link;
  }
  EXPECT_TRUE(WaitFor([&] { return sim.OpenLinks() == 0; }));
  EXPECT_EQ(sim.RepliesSent(), 4);

  // 0: every link is closed as soon as it is accepted.
  faults.CloseAfterReplies = 0;
  sim.SetFaults(faults);
  TRawClient at0;
  ASSERT_TRUE(at0.Connect("127.0.3.31"));
  EXPECT_TRUE(at0.WaitClosed());

  // Lowering the count closes a link that has already had that many replies.
  faults.CloseAfterReplies = -1;
  sim.SetFaults(faults);
  TRawClient open;
  ASSERT_TRUE(open.Connect("127.0.3.31"));
  Exchange(open, PollFrame);
  faults.CloseAfterReplies = 1;
  sim.SetFaults(faults);
  EXPECT_TRUE(open.WaitClosed());
  EXPECT_EQ(sim.Accepted(), 4);
}

TEST(DevSimFaults, LengthByteIsFollowedByThatManyBytes) {
  TDevSim sim("127.0.3.32");
  TDevSimState s;
  s.Name = "Length";
  sim.SetState(s);
  ASSERT_TRUE(sim.Start());
  const TBytes reply = sim.BuildReply();

  for (int length : {91, 93, 0, 255, 92}) {
    TDevSimFaults faults;
    faults.LengthByte = length;
    sim.SetFaults(faults);
    TRawClient client;
    ASSERT_TRUE(client.Connect("127.0.3.32"));
    // Two rounds: the second length byte stands exactly where the first frame ended.
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(client.Send(PollFrame));
      const auto head = client.Read(1);
      ASSERT_TRUE(head.has_value());
      EXPECT_EQ((*head)[0], length);
      const auto body = client.Read(size_t(length));
      ASSERT_TRUE(body.has_value()) << "length " << length;
      for (size_t i = 0; i < body->size(); ++i)
        EXPECT_EQ((*body)[i], i + 1 < reply.size() ? reply[i + 1] : 0) << "length " << length << " byte " << i + 1;
    }
  }
}

TEST(DevSimFaults, BadChecksumIsOffByOneUntilCleared) {
  TDevSim sim("127.0.3.33");
  ASSERT_TRUE(sim.Start());
  TRawClient client;
  ASSERT_TRUE(client.Connect("127.0.3.33"));
  const TBytes good = sim.BuildReply();

  TDevSimFaults faults;
  faults.BadChecksum = true;
  sim.SetFaults(faults);
  TBytes wrong = good;
  wrong[92] = uint8_t(wrong[92] + 1);
  EXPECT_EQ(Exchange(client, PollFrame), wrong);

  sim.SetFaults({});
  EXPECT_EQ(Exchange(client, PollFrame), good);
}

TEST(DevSimFaults, ReplyDelayHoldsUpOnlyItsOwnLink) {
  TDevSim sim("127.0.3.34");
  ASSERT_TRUE(sim.Start());
  TRawClient slow, fast;
  ASSERT_TRUE(slow.Connect("127.0.3.34"));
  ASSERT_TRUE(fast.Connect("127.0.3.34"));

  TDevSimFaults faults;
  faults.ReplyDelayMs = 60000;
  sim.SetFaults(faults);
  ASSERT_TRUE(slow.Send(PollFrame));
  ASSERT_TRUE(WaitFor([&] { return sim.Received().size() == 1; }));

  sim.SetFaults({});
  EXPECT_EQ(Exchange(fast, PollFrame)[0], 92);
  EXPECT_TRUE(slow.ReadSome(20ms).empty());  // its minute is far from over
  EXPECT_EQ(sim.RepliesSent(), 1);

  // A short delay: the reply comes, and not before its time.
  faults.ReplyDelayMs = 300;
  sim.SetFaults(faults);
  const auto sent = Clock::now();
  EXPECT_EQ(Exchange(fast, PollFrame)[0], 92);
  EXPECT_GE(Clock::now() - sent, 300ms);
}

TEST(DevSimFaults, DripSendsTheReplyByteByByte) {
  TDevSim sim("127.0.3.35");
  ASSERT_TRUE(sim.Start());
  TRawClient client;
  ASSERT_TRUE(client.Connect("127.0.3.35"));
  TDevSimFaults faults;
  faults.DripIntervalMs = 5;
  sim.SetFaults(faults);

  const auto sent = Clock::now();
  ASSERT_TRUE(client.Send(PollFrame));
  const auto got = client.Read(93);
  // 92 gaps of at least 5 ms each between the first byte and the last.
  EXPECT_GE(Clock::now() - sent, 460ms);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, sim.BuildReply());
  EXPECT_TRUE(WaitFor([&] { return sim.RepliesSent() == 1; }));

  // With a long gap the first byte comes alone.
  faults.DripIntervalMs = 60000;
  sim.SetFaults(faults);
  ASSERT_TRUE(client.Send(PollFrame));
  EXPECT_EQ(client.Read(1).value_or(TBytes{0}), TBytes{92});
  EXPECT_TRUE(client.ReadSome(50ms).empty());
  EXPECT_EQ(sim.RepliesSent(), 1);
}

TEST(DevSimFaults, RefusedConnectionsLeaveOpenLinksServed) {
  TDevSim sim("127.0.3.36");
  ASSERT_TRUE(sim.Start());
  TRawClient before;
  ASSERT_TRUE(before.Connect("127.0.3.36"));

  TDevSimFaults faults;
  faults.RefuseConnections = true;
  sim.SetFaults(faults);
  TRawClient refused;
  errno = 0;
  EXPECT_FALSE(refused.Connect("127.0.3.36"));
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_EQ(Exchange(before, PollFrame)[0], 92);

  sim.SetFaults({});
  TRawClient after;
  ASSERT_TRUE(after.Connect("127.0.3.36"));
  EXPECT_EQ(Exchange(after, PollFrame)[0], 92);
  EXPECT_EQ(sim.Accepted(), 2);
}

TEST(DevSimFaults, RefusingFromTheStartListensOnceCleared) {
  TDevSim sim("127.0.3.37");
  TDevSimFaults faults;
  faults.RefuseConnections = true;
  sim.SetFaults(faults);
  ASSERT_TRUE(sim.Start());
  TRawClient client;
  EXPECT_FALSE(client.Connect("127.0.3.37"));
  sim.SetFaults({});
  ASSERT_TRUE(client.Connect("127.0.3.37"));
  EXPECT_EQ(Exchange(client, PollFrame)[0], 92);
}
