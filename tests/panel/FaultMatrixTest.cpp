// The panel window against a simulated device in each fault mode, one case per
// row of the table, as the operator sees it: a ticked row that shows its device
// empties within the reply limit and a tick once the device goes wrong, stays empty
// and never shows what the device sent wrongly while supervision keeps trying, shows
// the device again at the next tick once it is healthy, and clearing the box in
// the middle of a fault never holds the window up for longer than a Stop may.
// Addresses 127.0.7.101..149.
#include "PanelTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "panel/window/BevelPanel.h"
#include "tests/support/FaultCases.h"
#include "tools/devsim/DevSim.h"
#include "panel/rows/NameEdit.h"
#include "model/RowDisplay.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int Row = 3;
// Generous bounds for a loaded machine. The rules: a reply read gives up after
// 2000 ms and supervision ticks every 1000 ms; Stop blocks the window for at most
// about 4 s.
constexpr auto EmptiesWithin = 6s;
constexpr auto ReconnectsWithin = 8s;
constexpr auto LongestBlockAllowed = 5s;

class PanelFaultMatrixTest : public PanelFixture, public ::testing::WithParamInterface<FaultCase> {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    Sim = std::make_unique<DevSim>(GetParam().Address);
    Sim->update([](DevSimState& s) { s.name = "Healthy"; });
    ASSERT_TRUE(Sim->start()) << std::strerror(errno);
  }
  void TearDown() override {
    PanelFixture::TearDown();
    Sim->stop();
  }

  // The state that every wrong reply carries; none of it may reach the row.
  void TurnFaultOn() {
    Sim->setFaults(GetParam().Faults);
    Sim->update([](DevSimState& s) {
      s.name = "Refused";
      s.devType = 99;
      s.flags = 0x32;
    });
    if (GetParam().Refuses)
      Sim->dropLinks();  // the device restarts and refuses from then on
  }

  // The state first: a reply of the wrong state must never go out without its fault.
  // Then the links are dropped: a wrong reply still on its way (dripped or delayed)
  // would otherwise go out whole once the fault is off, and that reply is a valid
  // one that the panel rightly shows.
  void Heal(const char* name) {
    Sim->update([name](DevSimState& s) {
      s.name = name;
      s.devType = 125;
      s.flags = 2;
    });
    Sim->dropLinks();
    Sim->setFaults({});
  }

  bool Shows(const char* name) const {
    return Window->row(Row).nameEdit()->text() == QString::fromUtf8(name) &&
           Window->row(Row).typeCell()->caption() == QStringLiteral("KVR-125");
  }
  bool IsEmpty() const {
    return Window->row(Row).typeCell()->caption().isEmpty() &&
           Window->row(Row).nameEdit()->text().isEmpty() &&
           !Window->row(Row).channel1Button()->isEnabled();
  }

  // Runs the event loop until the condition holds or the limit passes. After every
  // step it looks at the row, and it keeps the longest time that one step took:
  // the longest the window was held up.
  bool Watch(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    const auto end = Clock::now() + limit;
    for (;;) {
      LookAtRow();
      if (condition())
        return true;
      if (Clock::now() > end)
        return false;
      const auto before = Clock::now();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      LongestBlock = std::max(LongestBlock, Clock::now() - before);
      std::this_thread::sleep_for(2ms);
    }
  }

  void LookAtRow() {
    const DeviceLink& d = Window->row(Row).link();
    if (Window->row(Row).nameEdit()->text() == QStringLiteral("Refused") ||
        Window->row(Row).typeCell()->caption() == QStringLiteral("GUW-99") ||
        d.status().name == QStringLiteral("Refused") || d.status().flags == 0x32)
      ShowedRefused = true;
    if (MustStayEmpty && !IsEmpty())
      ShowedWhileFaulty = true;
  }

  int* CountTicks() {
    auto* count = new int(0);
    Counters.emplace_back(count);
    QObject::connect(Window->supervisor().timer(), &QTimer::timeout, Window.get(),
                     [count] { ++*count; });
    return count;
  }

  std::unique_ptr<DevSim> Sim;
  Clock::duration LongestBlock{};
  bool ShowedRefused = false;
  bool MustStayEmpty = false;
  bool ShowedWhileFaulty = false;
  std::vector<std::unique_ptr<int>> Counters;
};

TEST_P(PanelFaultMatrixTest, RowEmptiesStaysEmptyAndComesBack) {
  const FaultCase& k = GetParam();
  MainWindow& f = MakeWindow();
  f.soundOption()->setChecked(true);  // a wrong reply's alarm bits would sound
  int* ticks = CountTicks();
  f.row(Row).addressEdit()->setText(QString::fromStdString(k.Address));
  f.row(Row).linkBox()->setChecked(true);
  ASSERT_TRUE(Watch([&] { return Shows("Healthy"); }));

  // The device goes wrong: the row empties within the reply limit and a tick.
  auto began = Clock::now();
  TurnFaultOn();
  ASSERT_TRUE(Watch([&] { return IsEmpty(); }));
  EXPECT_LT(Clock::now() - began, EmptiesWithin);

  // Supervision keeps trying; every attempt fails and the row stays empty.
  MustStayEmpty = true;
  const int acceptedBefore = Sim->accepted();
  *ticks = 0;
  ASSERT_TRUE(Watch([&] { return *ticks >= 3; }, 20s));
  if (!k.Refuses) {
    EXPECT_GT(Sim->accepted(), acceptedBefore);
  }
  EXPECT_TRUE(f.row(Row).linkBox()->isChecked());

  // Healthy again, the box still ticked: a tick brings the row back.
  MustStayEmpty = false;
  began = Clock::now();
  Heal("Healed");
  ASSERT_TRUE(Watch([&] { return Shows("Healed"); }));
  EXPECT_LT(Clock::now() - began, ReconnectsWithin);
  EXPECT_EQ(f.row(Row).channel2Button()->palette().color(QPalette::Button), IndicatorColor::Lime);

  // Wrong again, and the box is cleared while an attempt is under way (in its
  // reply wait where the fault makes it linger): the window is never held up for
  // longer than a Stop may take, and the row ends empty with no worker left.
  TurnFaultOn();
  ASSERT_TRUE(Watch([&] { return IsEmpty(); }));
  MustStayEmpty = true;
  if (k.Lingers) {
    ASSERT_TRUE(Watch([&] { return takesRequests(f.row(Row).link().state()); }));
  }
  f.row(Row).linkBox()->setChecked(false);
  *ticks = 0;
  ASSERT_TRUE(Watch(
      [&] { return *ticks >= 2 && f.row(Row).link().state() == DeviceLink::State::Unconnected; }));
  EXPECT_TRUE(IsEmpty());

  EXPECT_LT(LongestBlock, LongestBlockAllowed)
      << std::chrono::duration_cast<std::chrono::milliseconds>(LongestBlock).count() << " ms";
  EXPECT_FALSE(ShowedRefused) << "a refused reply reached the row";
  EXPECT_FALSE(ShowedWhileFaulty) << "the row showed a device while every reply was wrong";
  EXPECT_TRUE(Tones.empty());
  EXPECT_TRUE(Errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, PanelFaultMatrixTest, ::testing::ValuesIn(FaultCases(101)),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return info.param.Name;
                         });

}  // namespace
