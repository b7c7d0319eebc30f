// The simulated device's byte-level rules without sockets: the reply it builds,
// how faults reshape it, what requests do to its state, the name conversion, the
// option and script parsing and the animation.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "tools/devsim/DevSimAnimation.h"
#include "tools/devsim/DevSimOptions.h"
#include "tools/devsim/DevSimWire.h"
#include "RawClient.h"
#include "SampleState.h"
#include "tools/devsim/Utf8To1251.h"

namespace {

// Takes ints so that hex literals fit in the braces without casts. Each is cut to its low eight
// bits on the way in.
ByteVector Bytes(std::initializer_list<int> values) {
  ByteVector out;
  for (int v : values)
    out.push_back(uint8_t(v));
  return out;
}

}  // namespace

TEST(DevSimWire, ReplyFollowsTheByteMap) {
  const DevSimState s = SampleState();

  // The expected bytes are written out by hand, not computed by the simulator's own code. The
  // checksum follows from them: the bytes after the start byte sum to 0x59 modulo 256, and 0x100 -
  // 0x59 = 0xA7.
  const ByteVector expected = SampleReply();
  // Fatal on purpose: a sample of the wrong size would make the comparison below meaningless.
  ASSERT_EQ(expected.size(), 93u);
  EXPECT_EQ(devSimBuildReply(s), expected);
}

TEST(DevSimWire, FullNameAndInfoFieldsHaveNoTerminatorAndLongerTextIsCut) {
  DevSimState s;
  // Both texts fill their field exactly and then run on by eight bytes. A name that spilled over
  // would put 'o' at byte 75, where the info must start, and a reserved terminator would leave a
  // zero at byte 74 or 90.
  s.name = std::string(65, 'N') + "overflow";
  s.info = std::string(16, 'I') + "overflow";
  const ByteVector reply = devSimBuildReply(s);
  ASSERT_EQ(reply.size(), 93u);
  EXPECT_TRUE(
      std::all_of(reply.begin() + 10, reply.begin() + 75, [](uint8_t b) { return b == 'N'; }));
  EXPECT_TRUE(
      std::all_of(reply.begin() + 75, reply.begin() + 91, [](uint8_t b) { return b == 'I'; }));
  // Directly behind the info field, so it is the first byte that an info text copied without a
  // limit would overwrite.
  EXPECT_EQ(reply[91], 0);
  EXPECT_TRUE(ChecksumOk(reply));
}

// Values 1 and 2 replace the two low bits instead of being ORed in: 0x03 with 1 gives 0x01. 16
// clears 0x08, 32 sets it and 128 sets 0x80. The value is not a bit mask, so 3 is not 1 and 2
// together and leaves the flags alone, as do the other values of the last row. Even then the
// request is answered.
TEST(DevSimWire, ControlValuesChangeFlags) {
  struct Case {
    uint8_t Before, Value, After;
  };
  const Case cases[] = {
      {0x01, 1, 0x01},   {0x01, 2, 0x02},   {0x03, 1, 0x01},  {0xF0, 2, 0xF2},  // channel bits only
      {0x82, 1, 0x81},                                                          // auto bit stays
      {0x09, 16, 0x01},  {0x01, 16, 0x01},  {0x01, 32, 0x09}, {0x09, 32, 0x09},  // bypass
      {0x02, 128, 0x82}, {0x82, 128, 0x82},                                      // auto
      {0x55, 0, 0x55},   {0x55, 3, 0x55},   {0x55, 8, 0x55},  {0x55, 64, 0x55}, {0x55, 255, 0x55},
  };
  for (const Case& c : cases) {
    DevSimState s;
    s.flags = c.Before;
    EXPECT_TRUE(devSimApplyRequest(s, ControlFrame(c.Value)));
    EXPECT_EQ(s.flags, c.After) << "flags " << int(c.Before) << " value " << int(c.Value);
  }
}

TEST(DevSimWire, SetNameTakesTheFieldUpToTheFirstZero) {
  struct Case {
    std::string Field, Name;
  };
  // The embedded zero needs the explicit length 3, as a plain literal would end at "A". The
  // 64-byte case fills the field and leaves no zero to stop at, so the field's size must end the
  // name.
  const Case cases[] = {
      {"ABC", "ABC"},
      {"", ""},
      {std::string("A\0B", 3), "A"},
      {std::string(64, 'x'), std::string(64, 'x')},
  };
  for (const Case& c : cases) {
    DevSimState s;
    // A name is already set so that the empty field proves it gets cleared and not just left as it
    // was.
    s.name = "old";
    EXPECT_TRUE(devSimApplyRequest(s, SetNameFrame(c.Field)));
    EXPECT_EQ(s.name, c.Name);
  }
}

TEST(DevSimWire, FramesThatAreAnsweredButChangeNothing) {
  ByteVector badName = SetNameFrame("NEW");
  // Byte 66 is the last of the frame, after the length, the request code and the 64 name bytes.
  // Flipping one bit there spoils the checksum and leaves the name itself intact.
  badName[66] ^= 1;
  // Each broken frame is wrong in one respect, so that one check alone has to catch it. The
  // five-byte control frame sums to 0x02 + 0x02 + 0x00 + 0xFC = 0x100, a good checksum, and can
  // only be refused for its length. The spoiled end of connection sums to 0xFF and therefore still
  // gets a reply.
  const ByteVector frames[] = {
      Bytes({0x03, 0x02, 0x02, 0xFD}),        // control with a bad checksum
      Bytes({0x04, 0x02, 0x02, 0x00, 0xFC}),  // control of the wrong length
      badName,                                // set name with a bad checksum
      Bytes({0x02, 0x07, 0xF9}),              // unknown request
      Bytes({0x00}),                          // L = 0
      Bytes({0x01, 0x00}),                    // L = 1
      Bytes({0x02, 0x99, 0x66}),              // end of connection with a bad checksum
      PollFrame,
  };
  for (const ByteVector& frame : frames) {
    DevSimState s;
    // The control frames above carry value 2, which would turn these flags into 0x02 if one of
    // them were obeyed.
    s.flags = 0x01;
    s.name = "old";
    EXPECT_TRUE(devSimApplyRequest(s, frame)) << frame.size();
    EXPECT_EQ(s.flags, 0x01);
    EXPECT_EQ(s.name, "old");
  }
}

TEST(DevSimWire, EndOfConnectionGetsNoAnswer) {
  DevSimState s;
  // False tells the caller to send no reply. The checksum has to be good for this: 0x99 + 0x67 =
  // 0x100.
  EXPECT_FALSE(devSimApplyRequest(s, ByeFrame));
}

TEST(DevSimWire, FrameIsCompleteOnlyWithAllItsBytes) {
  // The first byte counts the bytes after it, so 3 means a frame of 4 bytes. The fifth byte
  // already belongs to the next frame and must not be counted in.
  const ByteVector bytes = Bytes({0x03, 0x02, 0x01, 0xFD, 0x02});
  EXPECT_EQ(devSimCompleteFrameSize(bytes.data(), 0), 0u);
  EXPECT_EQ(devSimCompleteFrameSize(bytes.data(), 3), 0u);
  EXPECT_EQ(devSimCompleteFrameSize(bytes.data(), 4), 4u);
  EXPECT_EQ(devSimCompleteFrameSize(bytes.data(), 5), 4u);
  // A zero length still makes a frame of one byte. A result of 0 would read as "incomplete", and
  // the byte would never be consumed.
  const ByteVector empty = Bytes({0x00});
  EXPECT_EQ(devSimCompleteFrameSize(empty.data(), 1), 1u);
}

TEST(DevSimWire, FaultsReshapeTheReply) {
  DevSimState s;
  s.name = "Name";
  const ByteVector reply = devSimBuildReply(s);

  DevSimFaults checksum;
  checksum.badChecksum = true;
  ByteVector wrong = reply;
  // The fault adds one to the checksum, and the cast wraps 0xFF to 0 as a byte does.
  wrong[92] = uint8_t(wrong[92] + 1);
  EXPECT_EQ(devSimShapeReply(reply, checksum), wrong);

  // -1 means the fault is off, and 92 is the length byte an ordinary reply has anyway, so neither
  // may alter anything.
  for (int length : {-1, 92}) {
    DevSimFaults f;
    f.lengthByte = length;
    EXPECT_EQ(devSimShapeReply(reply, f), reply) << length;
  }
  // A forced length N also sets how much is sent, N + 1 bytes. 0 leaves the length byte alone, 91
  // drops the checksum, 93 adds one zero and 255 gives 256 bytes with zeros from byte 93 on. The
  // bytes kept are not recalculated, so the old checksum stays at 92.
  for (int length : {0, 1, 91, 93, 255}) {
    DevSimFaults f;
    f.lengthByte = length;
    const ByteVector shaped = devSimShapeReply(reply, f);
    ASSERT_EQ(shaped.size(), size_t(length) + 1);
    EXPECT_EQ(shaped[0], length);
    for (size_t i = 1; i < shaped.size(); ++i)
      EXPECT_EQ(shaped[i], i < reply.size() ? reply[i] : 0) << "length " << length << " byte " << i;
  }
}

// A well-formed character outside the code page costs one "?" however many bytes it has, while
// malformed input costs one "?" per offending byte. So the four-byte emoji gives one mark, but the
// three bytes of an encoded surrogate give three.
TEST(utf8To1251, KeepsWhatTheCodePageHoldsAndMarksTheRest) {
  struct Case {
    std::string Utf8, Cp1251;
  };
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // "\xFFb" would be read as a single escape.
  const Case cases[] = {
      {"Studio 7", "Studio 7"},
      {"АЯаяЁё", "\xC0\xDF\xE0\xFF\xA8\xB8"},
      {"Пульт 1", "\xCF\xF3\xEB\xFC\xF2\x20\x31"},
      {"і Ї № « » ґ €",
       "\xB3 \xAF \xB9 \xAB \xBB \xB4 \x88"},  // beyond А-я, still in the code page
      {"ü→😀", "???"},                          // outside the code page, 2- to 4-byte sequences
      {"aüb", "a?b"},                          // one "?" and the rest goes on
      {"a\xFF"
       "b",
       "a?b"},        // a byte that starts nothing
      {"\xD0", "?"},  // cut short at the end
      {"\xD0"
       "A",
       "?A"},                   // continuation missing
      {"\xC0\x80", "??"},       // overlong zero
      {"\xED\xA0\x80", "???"},  // surrogate
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(utf8To1251(c.Utf8), c.Cp1251) << c.Utf8;
}

// A value may follow its option as a separate argument or after "=", and numbers may be
// hexadecimal, as with 0x42.
TEST(DevSimOptions, ParsesEveryKindOfOption) {
  DevSimOptions o;
  std::string error;
  ASSERT_TRUE(parseDevSimArgs({"--listen",
                               "127.0.0.5",
                               "--port=10002",
                               "--type",
                               "21",
                               "--name",
                               "Пульт",
                               "--info",
                               "v1",
                               "--flags",
                               "0x42",
                               "--signal1",
                               "0",
                               "--signal2",
                               "2",
                               "--power1",
                               "0",
                               "--power2",
                               "0",
                               "--b1",
                               "1",
                               "--b2",
                               "2",
                               "--b6",
                               "6",
                               "--b91",
                               "91",
                               "--silent",
                               "--close-after",
                               "3",
                               "--length-byte",
                               "255",
                               "--bad-checksum",
                               "--delay",
                               "250",
                               "--drip",
                               "5",
                               "--refuse",
                               "--animate",
                               "--interval",
                               "100",
                               "--seed",
                               "7",
                               "-v"},
                              o, error))
      << error;
  EXPECT_EQ(o.address, "127.0.0.5");
  EXPECT_EQ(o.port, 10002);
  EXPECT_EQ(o.state.devType, 21);
  // The name is stored converted to code page 1251, one byte per letter, ready to be copied into
  // the reply.
  EXPECT_EQ(o.state.name, "\xCF\xF3\xEB\xFC\xF2");
  EXPECT_EQ(o.state.info, "v1");
  EXPECT_EQ(o.state.flags, 0x42);
  EXPECT_EQ(o.state.signal1, 0);
  EXPECT_EQ(o.state.signal2, 2);
  EXPECT_EQ(o.state.power1, 0);
  EXPECT_EQ(o.state.power2, 0);
  EXPECT_EQ(o.state.statusB1, 1);
  EXPECT_EQ(o.state.statusB2, 2);
  EXPECT_EQ(o.state.statusB6, 6);
  EXPECT_EQ(o.state.statusB91, 91);
  EXPECT_TRUE(o.faults.silent);
  EXPECT_EQ(o.faults.closeAfterReplies, 3);
  EXPECT_EQ(o.faults.lengthByte, 255);
  EXPECT_TRUE(o.faults.badChecksum);
  EXPECT_EQ(o.faults.replyDelayMs, 250u);
  EXPECT_EQ(o.faults.dripIntervalMs, 5u);
  EXPECT_TRUE(o.faults.refuseConnections);
  EXPECT_TRUE(o.animate);
  EXPECT_EQ(o.animateIntervalMs, 100u);
  EXPECT_EQ(o.seed, 7u);
  EXPECT_TRUE(o.verbose);
  EXPECT_FALSE(o.help);
}

TEST(DevSimOptions, ParsesTheLinkFaults) {
  DevSimOptions o;
  std::string error;
  ASSERT_TRUE(parseDevSimArgs(
      {"--close-after-bytes", "50", "--reset", "--garbage", "--read-nothing", "--flood"}, o, error))
      << error;
  EXPECT_EQ(o.faults.closeAfterBytes, 50);
  EXPECT_TRUE(o.faults.resetLinks);
  EXPECT_TRUE(o.faults.garbage);
  EXPECT_TRUE(o.faults.readNothing);
  EXPECT_TRUE(o.faults.flood);
  EXPECT_EQ(DevSimOptions().faults.closeAfterBytes, -1);
  EXPECT_FALSE(parseDevSimArgs({"--close-after-bytes", "-2"}, o, error));
  // A switch given on the command line takes no value, not even 1.
  EXPECT_FALSE(parseDevSimArgs({"--flood=1"}, o, error));
}

TEST(DevSimWire, NoiseNeverHoldsTheReplyLengthAndFollowsItsState) {
  uint32_t a = 1, b = 1;
  const ByteVector noise = devSimNoise(a, 1 << 20);
  // 92 is the byte a real reply starts with. Keeping it out of the noise means that a reader can
  // never find the start of a reply in it.
  EXPECT_EQ(std::count(noise.begin(), noise.end(), 92), 0);
  EXPECT_EQ(devSimNoise(b, 1 << 20), noise);
  uint32_t fresh = 1;
  // The generator's state is passed by reference and moves on with each call, so successive blocks
  // differ while equal starting states give equal noise.
  EXPECT_NE(devSimNoise(a, 256), devSimNoise(fresh, 256));  // a goes on where it stopped
  std::set<uint8_t> values(noise.begin(), noise.end());
  // A million bytes give each value about 4000 chances, so one that is missing is excluded by the
  // generator and not by luck.
  EXPECT_EQ(values.size(), 255u);  // every byte value but 92
}

TEST(DevSimOptions, RefusesBadArgumentsWithAMessage) {
  // Several cases sit just past a limit: 65536 for a port, 256 for a byte, 66 bytes for the
  // 65-byte name and 17 for the 16-byte info. Such text is refused here, although the reply
  // builder would cut it. The last case would need an address beyond 255.255.255.255.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"listen"},
      {"--port"},
      {"--port", "0"},
      {"--port", "65536"},
      {"--port", "10001x"},
      {"--type", "256"},
      {"--type", "-1"},
      {"--flags", ""},
      {"--listen", "127.0.0"},
      {"--listen", "localhost"},
      {"--name", std::string(66, 'n')},
      {"--info", std::string(17, 'i')},
      {"--close-after", "-2"},
      {"--length-byte", "256"},
      {"--delay", "soon"},
      {"--silent=1"},
      {"--animate", "--script", "file"},
      {"--count", "0"},
      {"--listen", "255.255.255.254", "--count", "3"},
  };
  for (const auto& args : cases) {
    DevSimOptions o;
    // A new string for each case, so that a message left by an earlier one cannot pass for this
    // one's.
    std::string error;
    EXPECT_FALSE(parseDevSimArgs(args, o, error)) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
  }
}

TEST(DevSimOptions, CountSpansConsecutiveAddressesAcrossOctets) {
  std::vector<std::string> addresses;
  std::string error;
  ASSERT_TRUE(devSimAddressRange("127.0.1.1", 1000, addresses, error)) << error;
  ASSERT_EQ(addresses.size(), 1000u);
  EXPECT_EQ(addresses[254], "127.0.1.255");
  EXPECT_EQ(addresses[255], "127.0.2.0");
  EXPECT_EQ(addresses.back(), "127.0.4.232");
  // The list still holds the thousand addresses from above, so the comparison also proves that a
  // call replaces its contents.
  ASSERT_TRUE(devSimAddressRange("255.255.255.255", 1, addresses, error)) << error;
  EXPECT_EQ(addresses, std::vector<std::string>{"255.255.255.255"});
  // One address past the top is an error and does not wrap round to 0.0.0.0.
  EXPECT_FALSE(devSimAddressRange("255.255.255.255", 2, addresses, error));
  EXPECT_NE(error.find("--count"), std::string::npos);

  DevSimOptions o;
  ASSERT_TRUE(parseDevSimArgs({"--listen", "127.1.0.1", "--count", "1000"}, o, error)) << error;
  EXPECT_EQ(o.count, 1000u);
}

TEST(DevSimOptions, ScriptStepsAreReadAndChecked) {
  // Comments and empty lines give no step. Blanks around a line are dropped, but the one inside
  // the name stays. The value is kept as UTF-8 text, not yet converted to the code page.
  std::istringstream good(
      "# demo\n\n100 --flags 2\n  0 --name Студия 1  \n50 --silent\n50 --silent 0\nrepeat\n");
  std::vector<DevSimScriptStep> steps;
  std::string error;
  ASSERT_TRUE(parseDevSimScript(good, steps, error)) << error;
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[0].delayMs, 100u);
  EXPECT_EQ(steps[0].option, "--flags");
  EXPECT_EQ(steps[0].value, "2");
  EXPECT_EQ(steps[1].value, "Студия 1");
  EXPECT_EQ(steps[2].value, "");
  EXPECT_TRUE(steps[4].repeat);

  // Values are checked while the script is read, so 300 for a flags byte fails at once and is
  // reported with its line. An option valid on the command line, such as --listen, may still be
  // refused in a script, and a repeat needs at least one step before it.
  const std::pair<std::string, std::string> bad[] = {
      {"100 --flags 2\n100 --flags 300\n", "line 2"},
      {"soon --flags 2\n", "line 1"},
      {"100\n", "line 1"},
      {"100 --listen 127.0.0.1\n", "line 1"},
      {"100 --name\n", "line 1"},
      {"100 --silent maybe\n", "line 1"},
      {"# nothing\nrepeat\n", "no steps"},
  };
  for (const auto& [text, where] : bad) {
    std::istringstream in(text);
    std::vector<DevSimScriptStep> ignored;
    EXPECT_FALSE(parseDevSimScript(in, ignored, error)) << text;
    EXPECT_NE(error.find(where), std::string::npos) << error;
  }
}

// States are compared through the replies they build, so a step counts as a change only if a
// client could see it. Neighbouring replies must differ, and the fourteenth step must restore the
// starting one.
TEST(DevSimAnimation, FixedCycleChangesEveryStepAndComesBack) {
  DevSimAnimation animation;
  const DevSimState start;
  DevSimState s = start;
  std::vector<ByteVector> seen = {devSimBuildReply(s)};
  for (int i = 0; i < 14; ++i) {
    EXPECT_FALSE(animation.step(s).empty());
    seen.push_back(devSimBuildReply(s));
    EXPECT_NE(seen[seen.size() - 1], seen[seen.size() - 2]) << "step " << i;
  }
  EXPECT_EQ(seen.back(), seen.front());
}

TEST(DevSimAnimation, SameSeedSameRun) {
  DevSimAnimation a(42), b(42);
  DevSimState sa, sb;
  // The two animations take turns, each with its own state. A random generator shared between them
  // would hand them different numbers and make the runs part.
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(a.step(sa), b.step(sb));
    EXPECT_EQ(devSimBuildReply(sa), devSimBuildReply(sb));
  }
}
