// Destruction of the window while devices are connected: the settings are saved
// first (a failed save is shown while nothing else acts), then every connection
// ends and each device receives the end-of-connection request.
#include "tests/support/Loopback.h"
#include "PanelTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTimer>

#include "panel/window/BevelPanel.h"
#include "tools/devsim/DevSim.h"

namespace {

// Connects three simulated devices to rows 1, 4 and 8, destroys the window and checks what the
// devices and the settings file hold afterwards. One test makes the save fail and inspects links,
// timers and rows from inside the error box; the other reads the saved file back. Both set Base,
// make the window, connect, and then reset it, because destruction is what triggers the save and
// the end of the connections.
const std::vector<uint8_t> ByeRequest = {0x02, 0x99, 0x67};

class ShutdownTest : public PanelFixture {
protected:
  void ConnectDevices(MainWindow& f) {
    const int rows[] = {1, 4, 8};
    for (int i = 0; i < 3; ++i) {
      auto sim = std::make_unique<DevSim>(loopback(LoopbackBlock::Panel, Base + i));
      DevSimState state;
      state.flags = i == 0 ? 0x11 : 0x01;  // row 1 reports a fan alarm
      sim->setState(state);
      ASSERT_TRUE(sim->start());
      Sims.push_back(std::move(sim));
      f.row(rows[i]).addressEdit()->setText(QStringLiteral(" 127.0.4.%1 ").arg(Base + i));
      f.row(rows[i]).linkBox()->setChecked(true);
    }
    f.soundOption()->setChecked(true);
    ASSERT_TRUE(WaitUntil([&] {
      for (int r : rows)
        if (f.row(r).typeCell()->caption().isEmpty())
          return false;
      return true;
    }));
  }

  bool EveryDeviceSaidGoodbye() const {
    for (const auto& sim : Sims) {
      const auto got = sim->received();
      // The request must be the last frame received, and the empty check has to come before
      // back().
      if (got.empty() || got.back() != ByeRequest || sim->openLinks() != 0)
        return false;
    }
    return true;
  }

  // First host number of the running test, to be set before ConnectDevices. With 50, rows 1, 4 and
  // 8 get hosts 50, 51 and 52.
  int Base = 0;
  std::vector<std::unique_ptr<DevSim>> Sims;
};

TEST_F(ShutdownTest, FailedSaveIsShownWhileNothingElseActsThenEveryConnectionEnds) {
  Base = 40;
  const QString badPath = Dir.filePath(QStringLiteral("missing-folder/QSW2x1.ini"));
  MainWindow& f = MakeWindow(badPath);
  ConnectDevices(f);

  // OpenLinks, TimersActive and RowsStillShown start at values that fail the checks below, so a
  // handler that did not run cannot pass.
  struct {
    int OpenLinks = 0;
    bool ByeSeen = false;
    bool TimersActive = true;
    bool RowsStillShown = false;
  } atError;
  f.settings().setErrorBox([&](const QString& text) {
    Errors.push_back(text);
    // Drops the tones from before the box. Row 1 alarms with the sound option on, so a tone found
    // afterwards sounded during the box or later.
    Tones.clear();
    // A modal box runs the event loop; let it run for more than a supervision tick.
    WaitUntil([] { return false; }, 1500);
    for (const auto& sim : Sims) {
      atError.OpenLinks += sim->openLinks();
      for (const auto& frame : sim->received())
        atError.ByeSeen |= frame == ByeRequest;
    }
    atError.TimersActive = f.supervisor().timer()->isActive() || f.alarmTick().timer()->isActive();
    atError.RowsStillShown = !f.row(1).typeCell()->caption().isEmpty();
  });

  Window.reset();
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_TRUE(Errors[0].contains(QStringLiteral("missing-folder"))) << qPrintable(Errors[0]);
  EXPECT_EQ(atError.OpenLinks, 3);
  EXPECT_FALSE(atError.ByeSeen);
  EXPECT_FALSE(atError.TimersActive);
  EXPECT_TRUE(atError.RowsStillShown);
  EXPECT_TRUE(Tones.empty());  // the alarming row sounded nothing during the box
  EXPECT_TRUE(WaitUntil([&] { return EveryDeviceSaidGoodbye(); }));
}

TEST_F(ShutdownTest, SavedSettingsKeepTheRowsAndEveryDeviceIsToldTheEnd) {
  Base = 50;
  MainWindow& f = MakeWindow();
  ConnectDevices(f);
  Window.reset();
  EXPECT_TRUE(Errors.empty());
  EXPECT_TRUE(WaitUntil([&] { return EveryDeviceSaidGoodbye(); }));

  SettingsFile ini(IniPath());
  ini.load();
  for (int r = 0; r < RowCount; ++r) {
    const QString section = QStringLiteral("CONN%1").arg(r);
    const bool linked = r == 1 || r == 4 || r == 8;
    // The fallback is the opposite of the expected value, so a missing key fails the check.
    EXPECT_EQ(ini.readBool(section, QStringLiteral("AUTO"), !linked), linked) << r;
  }
  // Row 4 is the second one connected, hence 50 + 1; the blanks typed around the address are gone.
  EXPECT_EQ(ini.readString(QStringLiteral("CONN4"), QStringLiteral("ADDR"), QString()),
            QStringLiteral("127.0.4.51"));
  EXPECT_TRUE(ini.readBool(QStringLiteral("WINDOW"), QStringLiteral("SOUND"), false));
}

}  // namespace
