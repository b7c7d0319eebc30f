// A row's look, words, metrics status and alarms as pure functions of its state,
// with no window: the display table, the channel the buttons hold, the words
// that follow the colours, and what a row without a link still counts for.
#include <gtest/gtest.h>

#include "model/AlarmRecord.h"
#include "model/RowDisplay.h"
#include "model/RowState.h"
#include "model/RowTexts.h"
#include "tests/support/Utf8.h"

namespace {

DeviceStatus Status(uint8_t type, uint8_t flags, bool bypass = false) {
  DeviceStatus s;
  s.type = type;
  s.flags = flags;
  s.bypass = bypass;
  s.signal1 = true;
  s.signal2 = true;
  s.power1 = true;
  s.power2 = false;
  s.name = QStringLiteral("dev");
  return s;
}

RowState Linked(const DeviceStatus& status, uint8_t channel = 0) {
  RowState s;
  s.linked = true;
  s.status = status;
  s.channel = channel;
  return s;
}

// Colours as letters: L lime, R red, Y yellow, W white, F none (the button face).
char Letter(const std::optional<Lamp>& c) {
  using enum Lamp;
  if (!c)
    return 'F';
  return *c == Lime ? 'L' : *c == Red ? 'R' : *c == Yellow ? 'Y' : *c == White ? 'W' : '?';
}

std::string Letters(const RowLook& look) {
  return {Letter(look.channel1Face), Letter(look.channel2Face),
          Letter(look.modeFace),     ' ',
          Letter(look.signal1),      Letter(look.signal2),
          Letter(look.gpi),          ' ',
          Letter(look.power1),       Letter(look.power2),
          Letter(look.fan),          Letter(look.temperature)};
}

TEST(RowState, LookFollowsTheDisplayTable) {
  const struct {
    const char* what;
    RowState state;
    const char* letters;  // ch1 ch2 mode, sig1 sig2 gpi, pwr1 pwr2 fan temp
    const char* type;
    const char* mode;
    bool channels, modeEnabled;
  } cases[] = {
      {"no link", RowState{}, "FFF FFF FFFF", "", "", false, false},
      {"linked, no status yet",
       [] {
         RowState s;
         s.linked = true;
         return s;
       }(),
       "FFF FFF FFFF", "", "", true, false},
      {"automatic mode on channel 1", Linked(Status(125, 0x81), 1), "LFY LLW LRLL", "KVR-125",
       "Авто", true, true},
      {"signal 2 yellow, alarms and GPI", Linked(Status(126, 0x76), 2), "FLF LYY LRRR", "KVL-126",
       "", true, false},
      {"bypass type in bypass shows no supplies", Linked(Status(20, 0x39, true), 1), "LFY LLW FFFF",
       "ZOF-4020", "Обход", true, true},
      {"bypass type without bypass", Linked(Status(109, 0x02)), "FFF LLW LRLL", "KVN-109", "Обход",
       true, true},
      {"a status without the link still paints",
       [] {
         RowState s = Linked(Status(21, 0x82), 2);
         s.linked = false;
         return s;
       }(),
       "FLY LLW FFFF", "DHK-4021", "Авто", false, true},
  };
  for (const auto& c : cases) {
    const RowLook look = rowLook(c.state);
    EXPECT_EQ(Letters(look), c.letters) << c.what;
    EXPECT_EQ(look.typeCaption, utf8(c.type)) << c.what;
    EXPECT_EQ(look.modeCaption, utf8(c.mode)) << c.what;
    EXPECT_EQ(look.channelsEnabled, c.channels) << c.what;
    EXPECT_EQ(look.modeEnabled, c.modeEnabled) << c.what;
  }
}

// The words come from the same state as the colours; a linked row without a
// status, or a type without the indicator, says the indicator is not watched.
TEST(RowState, WordsFollowTheStateWithoutAWindow) {
  RowState s;
  s.address = QStringLiteral(" 10.0.0.5 ");
  RowTexts t = rowTexts(s, 4);
  EXPECT_EQ(t.address.toolTip(), utf8("Строка 5, IP адрес:  10.0.0.5 "));
  EXPECT_EQ(t.fan.state, utf8("нет связи"));
  EXPECT_EQ(t.mode.state, utf8("нет связи"));
  EXPECT_EQ(t.name.state, utf8("нет связи"));

  s.linked = true;
  t = rowTexts(s, 4);
  EXPECT_EQ(t.fan.state, utf8("не контролируется"));
  EXPECT_EQ(t.channel1.state, utf8("не включён"));
  EXPECT_EQ(t.mode.state, utf8("автоматический режим выключен"));
  EXPECT_EQ(t.type.state, utf8("нет связи"));

  s = Linked(Status(20, 0x3a, true), 2);
  s.polled = true;
  s.synced = true;
  t = rowTexts(s, 0);
  EXPECT_EQ(t.linkBox.toolTip(), utf8("Строка 1, Связь: опрос включён"));
  EXPECT_EQ(t.syncBox.state, utf8("в группе"));
  EXPECT_EQ(t.channel2.state, utf8("включён"));
  EXPECT_EQ(t.mode.state, utf8("режим «Обход» включён"));
  EXPECT_EQ(t.power1.state, utf8("не контролируется"));
  EXPECT_EQ(t.gpi.state, utf8("выключен"));
  EXPECT_EQ(t.name.state, utf8("dev"));
}

// Alarms count only while the row is linked; one tone however many are active,
// and none with the sound option off. The metrics show a device on the same terms.
TEST(RowState, AlarmsAndMetricsCountOnlyLinkedRows) {
  std::vector<RowState> rows(RowCount);
  rows[1] = Linked(Status(125, 0x11));  // fan
  rows[4] = Linked(Status(125, 0x31));  // fan and temperature
  rows[6] = Linked(Status(21, 0x21));   // no temperature indicator, still alarms
  rows[8] = Linked(Status(125, 0x31));
  rows[8].linked = false;  // what it reported last counts no longer
  rows[9] = Linked(Status(125, 0x01));

  using Alarm = std::pair<int, AlarmCondition>;
  const std::vector<Alarm> expected = {{1, AlarmCondition::Fan},
                                       {4, AlarmCondition::Fan},
                                       {4, AlarmCondition::Temperature},
                                       {6, AlarmCondition::Temperature}};
  std::vector<Alarm> active;
  AlarmBook book;
  for (int r = 0; r < RowCount; ++r) {
    const ConditionSet conditions = activeConditions(rows[size_t(r)]);
    for (AlarmCondition c : AlarmConditions)
      if (soundsHorn(c) && conditions[size_t(c)])
        active.push_back({r, c});
    book.update(r, conditions, QDateTime::currentDateTime());
  }
  EXPECT_EQ(active, expected);
  EXPECT_TRUE(shouldSound(book, true));
  EXPECT_FALSE(shouldSound(book, false));
  EXPECT_FALSE(shouldSound(AlarmBook{}, true));

  EXPECT_TRUE(shownStatus(rows[4]).has_value());
  EXPECT_FALSE(shownStatus(rows[8]).has_value());
  EXPECT_FALSE(shownStatus(RowState{}).has_value());
}

TEST(RowState, TrimLowCutsControlCharactersAndSpacesOnly) {
  EXPECT_EQ(trimLow(QStringLiteral("\t 127.0.0.1\r\n ")), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(trimLow(QString::fromUtf8("\u00a0a b\u00a0")), QString::fromUtf8("\u00a0a b\u00a0"));
  EXPECT_EQ(trimLow(QStringLiteral(" \x01 ")), QString());
}

}  // namespace
