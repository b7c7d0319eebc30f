// The row display: device states handed to a row's link as replies (as the notice
// channel would), read back as captions, colours and enabled states, plus one
// screenshot of the painted window.
#include "tests/support/DeviceLinkTestPeer.h"
#include "tests/support/Loopback.h"
#include "PanelTestSupport.h"

#include <map>

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QHelpEvent>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include "panel/window/BevelPanel.h"
#include "model/GroupRules.h"
#include "panel/rows/NameEdit.h"
#include "tests/support/Replies.h"
#include "model/RowDisplay.h"
#include "model/RowTexts.h"
#include "panel/rows/Shape.h"
#include "tests/support/Utf8.h"

namespace {

// One device status as a test case writes it down. The cases fill it by position, so the order of
// the fields matters: {20, 0x31, true, false, true, true, true} is type 20, flags 0x31, signal 1
// present, signal 2 missing, both supplies good, bypass on. Swapping two of the bool fields would
// still compile and quietly change what the cases mean. The defaults describe a healthy device of
// type 125 on channel 1.
struct DeviceState {
  uint8_t Type = 125;
  // The cases below use these bits: 0x01 channel 1, 0x02 channel 2, 0x04 signal 2 yellow, 0x10 fan
  // alarm, 0x20 temperature alarm, 0x40 GPI, 0x80 automatic mode. So 0x52 is channel 2 with a fan
  // alarm and GPI on.
  uint8_t Flags = 1;
  bool Sig1 = true, Sig2 = true, Pwr1 = true, Pwr2 = true, Bypass = false;
  // UTF-8 text that is not owned here; the tests pass string literals or pointers to them.
  const char* Name = "";
};

// Turns a status into what the operator would see, without a device: Status builds the reply and
// hands it to the row's link, and Colours reads the row back as ten letters. Neither helper makes
// a window, so a test must call MakeWindow first.
class RowDisplayTest : public PanelFixture {
protected:
  // Bypass is bit 3 of the flags byte on the wire.
  void Status(int r, const DeviceState& s) {
    // Bypass can be given by its field or directly in Flags, and the OR accepts both. Flags 0x31
    // with Bypass set go out as 0x39; flags 0x09 with Bypass set stay 0x09.
    const uint8_t flags = uint8_t(s.Flags | (s.Bypass ? StatusFlag::Bypass : 0));
    // The reply is a temporary that lives until this statement ends, so the pointer from data() is
    // good for the duration of the call and no longer.
    DeviceLinkTestPeer::status(Window->row(r).link(), MakeReply({.type = s.Type,
                                                                 .flags = flags,
                                                                 .signal1 = s.Sig1,
                                                                 .signal2 = s.Sig2,
                                                                 .power1 = s.Pwr1,
                                                                 .power2 = s.Pwr2,
                                                                 .name = s.Name})
                                                          .data());
  }

  // One letter per colour: L lime, R red, Y yellow, W white, F button face.
  char Letter(const QColor& c) const {
    // Compared with the indicator constants, so the letters hold for the style EnsureGuiApp sets
    // up, not for another look with other colours.
    if (c == IndicatorColor::Lime)
      return 'L';
    if (c == IndicatorColor::Red)
      return 'R';
    if (c == IndicatorColor::Yellow)
      return 'Y';
    if (c == IndicatorColor::White)
      return 'W';
    // The face colour is asked of the window itself, so Letter needs a live window even though it
    // is given only a colour.
    if (c == buttonFace(*Window))
      return 'F';
    // No expected string contains a question mark, so an unforeseen colour fails the comparison
    // and shows its position in the message.
    return '?';
  }
  // Reads the colour set in the button's palette, not a painted pixel, so the window need not be
  // shown. The painted result is checked by the screenshot test.
  static QColor Face(const QPushButton* b) { return b->palette().color(QPalette::Button); }

  // Signal 1, signal 2, channel 1, channel 2, mode, power 1, power 2, fan, temperature, GPI.
  std::string Colours(int r) const {
    const MainWindow& f = *Window;
    // The braces list single characters, so the string always has ten letters, and the expected
    // strings and the substr(2, 2) of the channel test rely on their order. A healthy type 125 on
    // channel 1 reads LLLFFLLLLW: both signals lime, channel 1 lit, channel 2 and mode plain,
    // supplies, fan and temperature lime, GPI white.
    return {Letter(f.row(r).signal1()->fillColor()),     Letter(f.row(r).signal2()->fillColor()),
            Letter(Face(f.row(r).channel1Button())),     Letter(Face(f.row(r).channel2Button())),
            Letter(Face(f.row(r).modeButton())),         Letter(f.row(r).power1()->fillColor()),
            Letter(f.row(r).power2()->fillColor()),      Letter(f.row(r).fan()->fillColor()),
            Letter(f.row(r).temperature()->fillColor()), Letter(f.row(r).gpi()->fillColor())};
  }
};

// For every type code: the label ends in the code, so the operator can always
// read it; the two generations of a model (x05..x09 and x25..x29) share its name;
// and the mode button says what it sends: "Обход" toggles bypass, "Авто" asks for
// automatic mode, a blank button is disabled.
TEST(RowDisplayTables, TypeLabelsAndModeButtonsOfEveryTypeCode) {
  // The counter is an int because a uint8_t could never reach 256 and the loop would not end.
  for (int t = 0; t < 256; ++t) {
    const QString label = typeLabel(uint8_t(t));
    EXPECT_TRUE(label.endsWith(QString::number(t))) << t;
    const ModeKind kind = modeKindOf(uint8_t(t));
    DeviceStatus status;
    status.type = uint8_t(t);
    // The caption decides which branch is checked, so a type whose caption and isBypassType
    // disagree fails in either direction.
    if (kind.caption == utf8("Обход")) {
      EXPECT_TRUE(isBypassType(uint8_t(t))) << t;
      // The fresh status has bypass off, so the button must ask for it to be turned on; with the
      // flag set below, the same button must ask for the opposite.
      EXPECT_EQ(modeControlValue(status), ControlValue::BypassOn) << t;
      status.bypass = true;
      EXPECT_EQ(modeControlValue(status), ControlValue::BypassOff) << t;
    } else {
      EXPECT_FALSE(isBypassType(uint8_t(t))) << t;
      // Types with a blank button also land here. Their value is still Auto, but the check after
      // the branch requires the button to be disabled.
      EXPECT_EQ(modeControlValue(status), ControlValue::Auto) << t;
    }
    EXPECT_EQ(kind.enabled, !kind.caption.isEmpty()) << t;
  }
  // chopped(3) drops the three digits of the code, so "KVR-105" and "KVR-125" both leave "KVR-".
  // The loop covers 105 to 109 against 125 to 129.
  for (int t = 105; t <= 109; ++t)
    EXPECT_EQ(typeLabel(uint8_t(t)).chopped(3), typeLabel(uint8_t(t + 20)).chopped(3)) << t;
  const struct {
    uint8_t type;
    const char* label;
    const char* mode;
  } examples[] = {
      {125, "KVR-125", "Авто"},  {126, "KVL-126", ""}, {109, "KVN-109", "Обход"},
      {128, "KVT-128", "Авто"},  {99, "GUW-99", ""},   {21, "DHK-4021", "Авто"},
      {20, "ZOF-4020", "Обход"}, {0, "0", ""},         {7, "7", ""},
  };
  // Fixed samples pin the actual words, which the loop over the codes cannot do. Types 20 and 21
  // carry a four-digit model number that still ends in the code, and the unlisted 0 and 7 show the
  // bare number.
  for (const auto& e : examples) {
    EXPECT_EQ(typeLabel(e.type), utf8(e.label)) << int(e.type);
    EXPECT_EQ(modeKindOf(e.type).caption, utf8(e.mode)) << int(e.type);
  }
}

// Runs each case through link, status and read-back. Traced for "type 109 in bypass": signal 1
// missing R, signal 2 L, flags 0x02 light channel 2 as FL, bypass on a bypass type Y, supply 1
// missing R, supply 2, fan and temperature L, GPI off W, together RLFLYRLLLW.
TEST_F(RowDisplayTest, FirstStatusPaintsTheRowByTheDisplayTable) {
  // The cases also settle which rule wins. A missing signal 2 is red even with its yellow bit set,
  // types 20 and 21 leave supplies, fan and temperature plain even when alarms are sent, and
  // automatic mode turns the mode button yellow even on a type where it is blank and disabled.
  const struct {
    const char* what;
    DeviceState state;
    const char* label;
    const char* mode;
    bool modeEnabled;
    const char* colours;  // S1 S2 Ch1 Ch2 Mode P1 P2 Fan Temp GPI
  } cases[] = {
      {"auto type on channel 1", {125, 0x01}, "KVR-125", "Авто", true, "LLLFFLLLLW"},
      {"type 21 shows no supplies, fan or temperature",
       {21, 0x42, true, true, false, false},
       "DHK-4021",
       "Авто",
       true,
       "LLFLFFFFFY"},
      {"type 20 in bypass with alarms",
       {20, 0x31, true, false, true, true, true},
       "ZOF-4020",
       "Обход",
       true,
       "LRLFYFFFFW"},
      {"type 20 without bypass", {20, 0x01}, "ZOF-4020", "Обход", true, "LLLFFFFFFW"},
      {"type 20 in automatic mode", {20, 0x81}, "ZOF-4020", "Обход", true, "LLLFYFFFFW"},
      {"type 109 in bypass",
       {109, 0x02, false, true, false, true, true},
       "KVN-109",
       "Обход",
       true,
       "RLFLYRLLLW"},
      {"bypass does not colour an auto type",
       {125, 0x09, true, true, true, true, true},
       "KVR-125",
       "Авто",
       true,
       "LLLFFLLLLW"},
      {"automatic mode on a blank type", {99, 0x81}, "GUW-99", "", false, "LLLFYLLLLW"},
      {"blank type", {126, 0x01}, "KVL-126", "", false, "LLLFFLLLLW"},
      {"unlisted type with both alarms", {0, 0x31}, "0", "", false, "LLLFFLLRRW"},
      {"unlisted type 7", {7, 0x41}, "7", "", false, "LLLFFLLLLY"},
      {"signal 2 flagged yellow", {128, 0x05}, "KVT-128", "Авто", true, "LYLFFLLLLW"},
      {"missing signal 2 stays red despite bit 2",
       {128, 0x06, true, false},
       "KVT-128",
       "Авто",
       true,
       "LRFLFLLLLW"},
      {"channel bits 3 say nothing", {127, 0x03}, "KVN-127", "Авто", true, "LLFFFLLLLW"},
      {"channel bits 0 say nothing", {129, 0x00}, "KVN-129", "Авто", true, "LLFFFLLLLW"},
      {"supplies missing",
       {105, 0x01, true, true, false, false},
       "KVR-105",
       "",
       false,
       "LLLFFRRLLW"},
  };
  for (const auto& c : cases) {
    // A new window per case is needed because channel buttons keep their last colours when the
    // bits say nothing. On a reused window the cases with channel bits 3 and 0 would show the
    // previous case's channel instead of FF.
    MakeWindow();
    const int r = 6;
    DeviceLinkTestPeer::linked(Window->row(r).link());
    Status(r, c.state);
    EXPECT_EQ(Window->row(r).typeCell()->caption(), utf8(c.label)) << c.what;
    EXPECT_EQ(Window->row(r).modeButton()->text(), utf8(c.mode)) << c.what;
    EXPECT_EQ(Window->row(r).modeButton()->isEnabled(), c.modeEnabled) << c.what;
    EXPECT_EQ(Colours(r), c.colours) << c.what;
    // The other rows and this row's own boxes and address are not touched.
    EXPECT_EQ(Colours(5), "FFFFFFFFFF") << c.what;
    EXPECT_TRUE(Window->row(5).typeCell()->caption().isEmpty());
  }
}

// Channel bits 1 and 2 each name one channel; 0 and 3 name none or both and must leave the buttons
// alone. The steps run on one window without a reset, so each expectation depends on the steps
// before it: after 0x02 the pair is FL and stays so through 0x03 and 0x00 until 0x01 makes it LF.
TEST_F(RowDisplayTest, ChannelButtonsKeepTheirColoursWhenTheBitsSayNothing) {
  MakeWindow();
  const struct {
    uint8_t flags;
    const char* channels;  // channel 1, channel 2
  } steps[] = {{0x02, "FL"}, {0x03, "FL"}, {0x00, "FL"}, {0x01, "LF"},
               {0x03, "LF"}, {0x00, "LF"}, {0x02, "FL"}};
  for (const auto& s : steps) {
    // Only the type and flags are given, so the signals and supplies keep their healthy defaults.
    Status(1, {125, s.flags});
    EXPECT_EQ(Colours(1).substr(2, 2), s.channels) << int(s.flags);
  }
}

// Walks one row through types of the same and of different kinds. The counter sees only changes of
// the enabled state, so caption changes are checked by reading the text.
TEST_F(RowDisplayTest, ModeButtonIsRewrittenOnlyWhenItsKindChanges) {
  MakeWindow();
  QPushButton* mode = Window->row(3).modeButton();
  struct Counter : QObject {
    int EnabledChanges = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      // Qt sends EnabledChange when a widget's state really flips, not for a repeated setEnabled
      // with the same value. Returning false lets the event go on to the button.
      EnabledChanges += e->type() == QEvent::EnabledChange;
      return false;
    }
  } counter;
  mode->installEventFilter(&counter);

  Status(3, {125, 0x01});
  // The button of a row without a status starts disabled, so the first type with a caption
  // accounts for one change.
  EXPECT_EQ(counter.EnabledChanges, 1);
  Status(3, {127, 0x11});  // same kind: "Авто", enabled
  Status(3, {21, 0x01});
  EXPECT_EQ(counter.EnabledChanges, 1);
  EXPECT_EQ(mode->text(), utf8("Авто"));
  Status(3, {109, 0x01});  // other caption, still enabled
  EXPECT_EQ(mode->text(), utf8("Обход"));
  EXPECT_EQ(counter.EnabledChanges, 1);
  // A blank kind must take away both the caption and the enabled state; type 126 after it is blank
  // too and adds no further change.
  Status(3, {99, 0x01});
  EXPECT_TRUE(mode->text().isEmpty());
  EXPECT_FALSE(mode->isEnabled());
  EXPECT_EQ(counter.EnabledChanges, 2);
  Status(3, {126, 0x01});
  EXPECT_EQ(counter.EnabledChanges, 2);
  mode->removeEventFilter(&counter);
}

// The window is never shown here, so the edit cannot hold the focus and the device's name replaces
// the half typed text.
TEST_F(RowDisplayTest, StatusShowsTheDeviceNameInAnEditWithoutFocus) {
  MakeWindow();
  Window->row(2).nameEdit()->setText(QStringLiteral("half typed"));
  Status(2, {125, 0x01, true, true, true, true, false, "Студия 1"});
  EXPECT_EQ(Window->row(2).nameEdit()->text(), utf8("Студия 1"));
}

// A failed connection leaves the row's buttons disabled. Once linked, the channel buttons work for
// any device, but the mode button has to wait for a status, since its caption and enabled state
// come from the type. No colour changes before that status.
TEST_F(RowDisplayTest, ConnectEnablesOnlyTheChannelButtons) {
  MakeWindow();
  DeviceLinkTestPeer::cannotConnect(Window->row(4).link());
  EXPECT_FALSE(Window->row(4).channel1Button()->isEnabled());
  EXPECT_FALSE(Window->row(4).channel2Button()->isEnabled());
  DeviceLinkTestPeer::linked(Window->row(4).link());
  EXPECT_TRUE(Window->row(4).channel1Button()->isEnabled());
  EXPECT_TRUE(Window->row(4).channel2Button()->isEnabled());
  EXPECT_FALSE(Window->row(4).modeButton()->isEnabled());
  EXPECT_EQ(Colours(4), "FFFFFFFFFF");
}

// The end of a link clears what came from the device and keeps what the operator entered: the link
// box, the sync box and the address.
TEST_F(RowDisplayTest, DisconnectEmptiesTheRowWhateverTheExitCode) {
  for (RunEnd end : {RunEnd::Stopped, RunEnd::SendFailed, RunEnd::NoReply}) {
    MakeWindow();
    const int r = 9;
    Window->row(r).linkBox()->setChecked(true);
    Window->row(r).syncBox()->setChecked(true);
    Window->row(r).addressEdit()->setText(
        QString::fromStdString(loopback(LoopbackBlock::Panel, 99)));
    DeviceLinkTestPeer::linked(Window->row(r).link());
    // Chosen to mark much of the row: signal 1 missing, channel 1, bypass, GPI and a name, which
    // reads RLLFYFFFFY.
    Status(r, {20, 0xF1, false, true, true, false, true, "Name"});
    // Without this guard the checks after the end would also pass if the status had never reached
    // the row.
    ASSERT_NE(Colours(r), "FFFFFFFFFF");

    DeviceLinkTestPeer::ended(Window->row(r).link(), end);
    EXPECT_EQ(Colours(r), "FFFFFFFFFF") << int(end);
    EXPECT_TRUE(Window->row(r).typeCell()->caption().isEmpty());
    EXPECT_TRUE(Window->row(r).nameEdit()->text().isEmpty());
    EXPECT_TRUE(Window->row(r).modeButton()->text().isEmpty());
    for (QPushButton* b : {Window->row(r).channel1Button(), Window->row(r).channel2Button(),
                           Window->row(r).modeButton()})
      EXPECT_FALSE(b->isEnabled()) << int(end);
    // The box stays ticked although the link has ended, so the operator's wish to be linked
    // outlives a failed run.
    EXPECT_TRUE(Window->row(r).linkBox()->isChecked());
    EXPECT_TRUE(Window->row(r).syncBox()->isChecked());
    EXPECT_EQ(Window->row(r).addressEdit()->text(),
              QString::fromStdString(loopback(LoopbackBlock::Panel, 99)));
  }
}

// The painted window: indicator centres show their fill colour inside a dark
// outline, and the lime channel button is drawn green.
TEST_F(RowDisplayTest, ScreenshotShowsTheIndicatorColours) {
  MainWindow& f = MakeWindow();
  // Row 3 gets its status without this step, and row 7 gets neither, so its signal must keep the
  // plain button face.
  DeviceLinkTestPeer::linked(f.row(0).link());
  Status(0, {125, 0x52, true, false, true, false});  // ch 2, fan alarm, GPI
  Status(3, {21, 0x05});
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  const QImage shot = f.grab().toImage();
  // The image is measured in device pixels while mapTo gives logical ones. The exact size makes
  // sure they agree before any pixel is read, so a scaled display stops the test here.
  ASSERT_EQ(shot.size(), QSize(825, 339));

  auto centre = [&](const QWidget* w) { return shot.pixelColor(w->mapTo(&f, w->rect().center())); };
  const struct {
    const QWidget* shape;
    QColor colour;
  } expected[] = {
      {f.row(0).signal1(), IndicatorColor::Lime}, {f.row(0).signal2(), IndicatorColor::Red},
      {f.row(0).power1(), IndicatorColor::Lime},  {f.row(0).power2(), IndicatorColor::Red},
      {f.row(0).fan(), IndicatorColor::Red},      {f.row(0).temperature(), IndicatorColor::Lime},
      {f.row(0).gpi(), IndicatorColor::Yellow},   {f.row(3).signal2(), IndicatorColor::Yellow},
      {f.row(3).power1(), buttonFace(f)},         {f.row(3).gpi(), IndicatorColor::White},
      {f.row(7).signal1(), buttonFace(f)},
  };
  // Exact equality works because the centre of a shape is flat fill. Type 21 has no supplies, so
  // power 1 of row 3 is expected in the button face.
  for (const auto& e : expected)
    EXPECT_EQ(centre(e.shape), e.colour) << qPrintable(e.shape->objectName());

  for (const QWidget* s : {(QWidget*)f.row(0).signal1(), (QWidget*)f.row(0).gpi()}) {
    // The topmost pixel at half width lies on the outline. Lightness runs from 0 to 255, so below
    // 110 means dark without fixing the exact colour.
    const QColor edge = shot.pixelColor(s->mapTo(&f, QPoint(s->width() / 2, 0)));
    EXPECT_LT(edge.lightness(), 110) << qPrintable(s->objectName());
  }

  const QPushButton* ch2 = f.row(0).channel2Button();
  const QColor button = shot.pixelColor(ch2->mapTo(&f, QPoint(5, ch2->height() / 2)));
  // Only a clear lead of green is asked for, as the style may shade the face: with green at 200,
  // red and blue must both be below 140.
  EXPECT_GT(button.green(), button.red() + 60);
  EXPECT_GT(button.green(), button.blue() + 60);
}

// Words for colour-blind operators and screen readers: each control says its row,
// column and state, and the words follow the colours.
TEST_F(RowDisplayTest, ToolTipsAndAccessibleTextsSayRowColumnAndState) {
  MakeWindow();
  const int r = 2;  // "Строка 3"
  auto tip = [&](const QWidget* w) { return w->toolTip(); };
  const RowController& row = Window->row(r);
  // Before any link the indicators and buttons say there is no connection, while the link box and
  // the address describe the operator's own settings.
  EXPECT_EQ(tip(row.signal1()), utf8("Строка 3, Сигнал 1: нет связи"));
  EXPECT_EQ(tip(row.channel2Button()), utf8("Строка 3, Канал 2: нет связи"));
  EXPECT_EQ(tip(row.linkBox()), utf8("Строка 3, Связь: опрос выключен"));
  EXPECT_EQ(tip(row.addressEdit()), utf8("Строка 3, IP адрес: не задан"));

  DeviceLinkTestPeer::linked(row.link());
  // Type 20 shows no temperature, yet its alarm bit still starts an alarm record. That record
  // comes to light when the type 125 status below makes the temperature visible.
  Status(r, {20, 0x72, false, true, true, true, true, "Эфир"});  // ch 2, bypass, alarms, GPI
  const struct {
    const QWidget* control;
    const char* name;
    const char* state;
  } cases[] = {
      {row.signal1(), "Строка 3, Сигнал 1", "нет"},
      {row.signal2(), "Строка 3, Сигнал 2", "есть"},
      {row.channel1Button(), "Строка 3, Канал 1", "не включён"},
      {row.channel2Button(), "Строка 3, Канал 2", "включён"},
      {row.modeButton(), "Строка 3, Режим", "режим «Обход» включён"},
      {row.gpi(), "Строка 3, GPI", "включён"},
      {row.power1(), "Строка 3, БП1", "не контролируется"},  // type 20 shows no supplies
      {row.fan(), "Строка 3, Вентилятор", "не контролируется"},
      {row.typeCell(), "Строка 3, Тип", "ZOF-4020"},
      {row.nameEdit(), "Строка 3, Имя", "Эфир"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.control->accessibleName(), utf8(c.name));
    EXPECT_EQ(c.control->accessibleDescription(), utf8(c.state)) << c.name;
    // The tip is the accessible name and description joined by a colon, so sighted users and
    // screen readers get the same words.
    EXPECT_EQ(tip(c.control), utf8(c.name) + ": " + utf8(c.state));
  }
  Status(r, {125, 0x15, true, true, true, false});  // ch 1, signal 2 yellow, fan alarm
  EXPECT_EQ(row.signal2()->accessibleDescription(), utf8("есть (жёлтый)"));
  EXPECT_EQ(row.power2()->accessibleDescription(), utf8("нет"));
  EXPECT_EQ(row.fan()->accessibleDescription(), utf8("авария, не квитирована"));
  // The first status's temperature alarm cleared before anyone acknowledged it.
  EXPECT_TRUE(QRegularExpression(utf8("^норма, авария в \\d\\d:\\d\\d:\\d\\d не квитирована$"))
                  .match(row.temperature()->accessibleDescription())
                  .hasMatch())
      << qPrintable(row.temperature()->accessibleDescription());
  EXPECT_EQ(row.gpi()->accessibleDescription(), utf8("выключен"));
  EXPECT_EQ(row.modeButton()->accessibleDescription(), utf8("режим «Авто» выключен"));
  row.syncBox()->setChecked(true);
  EXPECT_EQ(tip(row.syncBox()), utf8("Строка 3, Синхр: в группе"));

  // A status that changes nothing shown writes no text again.
  struct Counter : QObject {
    int changes = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      // Qt sends ToolTipChange on each setToolTip call, even with an unchanged text, so this
      // counts writes and not just differences.
      changes += e->type() == QEvent::ToolTipChange;
      return false;
    }
  } counter;
  for (QWidget* w : Window->findChildren<QWidget*>())
    w->installEventFilter(&counter);
  // The same status as the last one sent, so nothing the row shows may be written again.
  Status(r, {125, 0x15, true, true, true, false});
  EXPECT_EQ(counter.changes, 0);

  // The fan's alarm was still unacknowledged, but without a link its words give way to the missing
  // connection.
  DeviceLinkTestPeer::ended(row.link(), RunEnd::NoReply);
  EXPECT_EQ(row.fan()->accessibleDescription(), utf8("нет связи"));
  EXPECT_EQ(row.typeCell()->accessibleDescription(), utf8("нет связи"));
  for (QWidget* w : Window->findChildren<QWidget*>())
    w->removeEventFilter(&counter);
}

// A first status that raises a fan alarm is shown at once with the alarm's
// acknowledgement state and writes each control of the row once: the alarm's
// record comes without another pass over the row.
TEST_F(RowDisplayTest, AFirstStatusRaisingAnAlarmWritesEachControlOnce) {
  MakeWindow();
  const RowController& row = Window->row(1);
  DeviceLinkTestPeer::linked(row.link());
  struct Counter : QObject {
    std::map<QObject*, int> changes;
    bool eventFilter(QObject* w, QEvent* e) override {
      // Any event creates an entry for its widget, and other kinds add 0, so the map may hold
      // widgets whose count is zero.
      changes[w] += e->type() == QEvent::ToolTipChange;
      return false;
    }
  } counter;
  for (QWidget* w : Window->findChildren<QWidget*>())
    w->installEventFilter(&counter);
  Status(1, {125, 0x11, false, false});  // a fan alarm and lost signals
  EXPECT_EQ(row.fan()->accessibleDescription(), utf8("авария, не квитирована"));
  // Exactly one, not at most one: the fan has to be written, and the acknowledgement state must
  // already be in that single write.
  EXPECT_EQ(counter.changes[row.fan()], 1);
  for (const auto& [w, n] : counter.changes)
    EXPECT_LE(n, 1) << qPrintable(w->objectName());
  for (QWidget* w : Window->findChildren<QWidget*>())
    w->removeEventFilter(&counter);
}

// The type cell's tip adds the reply rate and since when the row has its link.
TEST_F(RowDisplayTest, TypeCellTipAddsRateAndSince) {
  MainWindow& f = MakeWindow();
  // With this attribute Qt shows tool tips even while the window is inactive.
  EXPECT_TRUE(f.testAttribute(Qt::WA_AlwaysShowToolTips));
  const RowController& row = f.row(4);
  DeviceLinkTestPeer::linked(row.link());
  Status(4, {125, 0x01});
  DeviceLinkTestPeer::rate(row.link(), 327);
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  QHelpEvent ask(QEvent::ToolTip, QPoint(5, 5), row.typeCell()->mapToGlobal(QPoint(5, 5)));
  // sendEvent delivers the request before it returns, so the tip can be read on the next line
  // without waiting for the mouse.
  QCoreApplication::sendEvent(row.typeCell(), &ask);
  EXPECT_TRUE(QToolTip::isVisible());
  // Only the start is compared because the time that follows is the moment the row was linked.
  EXPECT_TRUE(QToolTip::text().startsWith(
      utf8("Строка 5, Тип: KVR-125\nОтветов в секунду: 327\nНа связи с ")))
      << QToolTip::text().toStdString();
  QToolTip::hideText();
  // A copy, so putting a fixed time into it leaves the row alone and lets the whole text be
  // compared. The index 4 is shown as row 5.
  RowState state = row.state();
  EXPECT_EQ(state.rate, 327);
  state.since = QDateTime(QDate(2026, 12, 16), QTime(3, 12, 5));
  const QString tip = typeCellToolTip(state, 4);
  EXPECT_EQ(tip,
            utf8("Строка 5, Тип: KVR-125\nОтветов в секунду: 327\nНа связи с 16.12.2026 03:12:05"));
  DeviceLinkTestPeer::ended(row.link(), RunEnd::NoReply);
  // The state is read again because the earlier copy still describes a linked row. Without a link
  // the rate line disappears and the last line tells since when the link is gone.
  state = row.state();
  state.since = QDateTime(QDate(2026, 12, 16), QTime(3, 13, 0));
  EXPECT_EQ(typeCellToolTip(state, 4),
            utf8("Строка 5, Тип: нет связи\nБез связи с 16.12.2026 03:13:00"));
}

// Names a device reports that look like HTML are shown as the characters they
// are, in the name's tool tip and in the type cell's, never laid out or loaded.
TEST_F(RowDisplayTest, HostileNamesInToolTipsAreShownAsPlainText) {
  MainWindow& f = MakeWindow();
  const RowController& row = f.row(2);
  DeviceLinkTestPeer::linked(row.link());
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  // Follows Qt's own choice: a tip that looks like rich text is laid out as HTML, any other is
  // shown as it stands. The result is the text the operator would read, whichever form the tip was
  // built in.
  auto shown = [](const QString& tip) {
    if (!Qt::mightBeRichText(tip))
      return tip;
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText();
  };
  // The last name has an entity but no tag. It must appear as "a &amp; b", neither decoded to "a &
  // b" nor escaped a second time.
  for (const char* name : {"<b>BIG</b><h1>X</h1>", "<a href=\"http://x/\">Норма</a>",
                           "<img src=\"/usr/share/icons/x.png\">", "a &amp; b"}) {
    SCOPED_TRACE(name);
    Status(2, {125, 0x01, true, true, true, true, false, name});
    const QString tip = row.nameEdit()->toolTip();
    EXPECT_EQ(shown(tip), utf8("Строка 3, Имя: ") + QString::fromUtf8(name));
    // The raw tags must be absent from the tip itself, not just from the text it is laid out to;
    // escaped forms such as "&lt;b&gt;" pass.
    EXPECT_FALSE(tip.contains(QStringLiteral("<img")) || tip.contains(QStringLiteral("<b>")) ||
                 tip.contains(QStringLiteral("<a ")))
        << tip.toStdString();
    QHelpEvent ask(QEvent::ToolTip, QPoint(5, 5), row.typeCell()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(row.typeCell(), &ask);
    // The line break after the type is part of the check, so a tip built as rich text must carry
    // it in a form that survives the layout.
    EXPECT_TRUE(shown(QToolTip::text()).startsWith(utf8("Строка 3, Тип: KVR-125\n")));
    QToolTip::hideText();
  }
}

}  // namespace
