// What the journal and the event log are told when a device's status changes:
// a table of status pairs and the events they give, in order.
#include <gtest/gtest.h>

#include <QStringList>

#include "model/DeviceEvents.h"

namespace {

// Signals and supplies default to present, so a case spells out only what is missing. The bypass
// field is derived from the flags, which keeps the two from disagreeing, and it is set whatever
// the type: type 125 with 0x09 gets bypass too, so the case of another type's bypass bit tests a
// choice made in deviceEvents and not here.
DeviceStatus Status(uint8_t type, uint8_t flags, bool s1 = true, bool s2 = true, bool p1 = true,
                    bool p2 = true) {
  DeviceStatus s;
  s.type = type;
  s.flags = flags;
  s.bypass = (flags & StatusFlag::Bypass) != 0;
  s.signal1 = s1;
  s.signal2 = s2;
  s.power1 = p1;
  s.power2 = p2;
  return s;
}

TEST(DeviceEventsTest, ChangesBetweenTwoStatusesOfARun) {
  struct Case {
    const char* name;
    // Empty means that the run has no earlier status to compare with. Then losses are told but
    // states are not: 0xC2 brings channel 2, automatic mode and GPI at once, and only the lost
    // signal and supply come out.
    std::optional<DeviceStatus> before;
    DeviceStatus after;
    QStringList events;  // the event log's words
  };
  const std::vector<Case> cases = {
      {"first status, all well", std::nullopt, Status(125, 0x81), {}},
      {"first status reports only what is lost",
       std::nullopt,
       Status(125, 0xC2, false, true, true, false),
       {"input signal 1 lost", "power supply 2 lost"}},
      {"a type without supplies never reports them",
       Status(21, 0x01),
       Status(21, 0x01, true, true, false, false),
       {}},
      {"failover 1 -> 2, and back", Status(125, 0x01), Status(125, 0x02), {"channel 1 -> 2"}},
      {"channel bits 0 and 3 say nothing", Status(125, 0x01), Status(125, 0x03), {}},
      {"signal and supply back",
       Status(125, 0x01, true, false, false, true),
       Status(125, 0x01),
       {"input signal 2 back", "power supply 1 back"}},
      {"bypass only where the type has it", Status(109, 0x01), Status(109, 0x09), {"bypass on"}},
      {"bypass bit of another type", Status(125, 0x01), Status(125, 0x09), {}},
      {"auto off, GPI set",
       Status(125, 0x81),
       Status(125, 0x41),
       {"automatic mode off", "GPI set"}},
      {"alarm bits are the alarm tick's", Status(125, 0x01), Status(125, 0x31), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList words;
    for (const DeviceEvent& e : deviceEvents(c.before, c.after))
      words << e.logText;
    // Compares the whole list, so an additional event or a changed order fails as well as a
    // missing one.
    EXPECT_EQ(words, c.events);
  }
}

// The journal's side: codes, words and which events open or close an alarm entry.
TEST(DeviceEventsTest, JournalCodesWordsAndConditions) {
  // One pair of statuses gives two events here, and the signal loss comes before the channel
  // change; the indexes below rely on that order.
  const std::vector<DeviceEvent> lost =
      deviceEvents(Status(125, 0x01), Status(125, 0x02, true, false));
  // Must stop the test when it fails, as the lines below index the vector.
  ASSERT_EQ(lost.size(), 2u);
  EXPECT_EQ(lost[0].code, JournalCode::SignalLost);
  EXPECT_EQ(lost[0].text, QString::fromUtf8("Сигнал 2: нет"));
  EXPECT_EQ(lost[0].condition, DeviceCondition::Signal2);
  EXPECT_EQ(defaultSeverity(lost[0].code), JournalSeverity::Alarm);
  EXPECT_EQ(lost[1].code, JournalCode::ChannelChanged);
  EXPECT_EQ(lost[1].text, QString::fromUtf8("Канал 1 → канал 2"));
  // A channel change carries no condition, so it neither opens nor closes an alarm entry.
  EXPECT_FALSE(lost[1].condition);

  const std::vector<DeviceEvent> back =
      deviceEvents(Status(125, 0x01, true, true, false, true), Status(125, 0x01));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].code, JournalCode::SupplyBack);
  EXPECT_EQ(back[0].text, QString::fromUtf8("БП1: есть"));
  EXPECT_EQ(back[0].condition, DeviceCondition::Power1);
}

}  // namespace
