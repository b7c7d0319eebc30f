// The two looks of the row display measured as people see them. The colour
// kit is checked against published CIEDE2000 pairs and the standard look's
// known weak pairs; the accessible look keeps every two states of one indicator
// 20 CIEDE2000 units apart in normal vision and under the three simulated
// dichromacies, with 3:1 contrast against the row background; and in the painted
// window every state of an indicator differs from every other in greyscale.
#include "tests/support/DeviceLinkTestPeer.h"
#include "PanelTestSupport.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPushButton>
#include <QTest>

#include "model/RowDisplay.h"
#include "panel/rows/Shape.h"
#include "tests/support/ColourVision.h"
#include "tests/support/Replies.h"

namespace {

using colour::Srgb;
using colour::Vision;

Srgb ToSrgb(const QColor& c) { return {uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())}; }

// Each indicator's states by the display table; none is "no device".
struct IndicatorStates {
  const char* name;
  std::vector<std::optional<Lamp>> states;
};
const IndicatorStates Indicators[] = {
    {"Сигнал 1", {std::nullopt, Lamp::Lime, Lamp::Red}},
    {"Сигнал 2", {std::nullopt, Lamp::Lime, Lamp::Red, Lamp::Yellow}},
    {"GPI", {std::nullopt, Lamp::Yellow, Lamp::White}},
    {"БП1/2, Об/Т°", {std::nullopt, Lamp::Lime, Lamp::Red}},
    {"Канал 1/2", {std::nullopt, Lamp::Lime}},
    {"mode button", {std::nullopt, Lamp::Yellow}},
};

const char* LampName(const std::optional<Lamp>& lamp) {
  if (!lamp)
    return "none";
  switch (*lamp) {
    case Lamp::Lime:
      return "lime";
    case Lamp::Red:
      return "red";
    case Lamp::Yellow:
      return "yellow";
    case Lamp::White:
      return "white";
  }
  return "?";
}

// The standard palette's button face, which is also the row background.
Srgb Face() { return ToSrgb(QApplication::palette().color(QPalette::Button)); }

Srgb Paint(const PanelLook& look, const std::optional<Lamp>& lamp) {
  return lamp ? ToSrgb(look.colour(*lamp)) : Face();
}

struct PairDifference {
  std::string indicator, first, second;
  double byVision[4];
  double Least() const { return std::min({byVision[0], byVision[1], byVision[2], byVision[3]}); }
};

std::vector<PairDifference> DifferenceTable(const PanelLook& look) {
  std::vector<PairDifference> table;
  for (const IndicatorStates& indicator : Indicators)
    for (size_t i = 0; i < indicator.states.size(); ++i)
      for (size_t j = i + 1; j < indicator.states.size(); ++j) {
        PairDifference d{
            indicator.name, LampName(indicator.states[i]), LampName(indicator.states[j]), {}};
        for (size_t v = 0; v < colour::AllVisions.size(); ++v)
          d.byVision[v] = colour::deltaE00(Paint(look, indicator.states[i]),
                                           Paint(look, indicator.states[j]), colour::AllVisions[v]);
        table.push_back(d);
      }
  return table;
}

void PrintTable(const char* lookName, const std::vector<PairDifference>& table) {
  std::printf(
      "CIEDE2000, %s look: indicator | states | normal protanopia deuteranopia tritanopia\n",
      lookName);
  for (const PairDifference& d : table)
    std::printf("  %s | %s / %s | %.1f %.1f %.1f %.1f\n", d.indicator.c_str(), d.first.c_str(),
                d.second.c_str(), d.byVision[0], d.byVision[1], d.byVision[2], d.byVision[3]);
}

// Pairs from Sharma, Wu and Dalal's CIEDE2000 test data, then the standard
// look's figures that show why it is not enough on its own.
TEST(ColourVision, MatchesPublishedDifferences) {
  const struct {
    colour::Lab first, second;
    double expected;
  } sharma[] = {
      {{50.0, 2.6772, -79.7751}, {50.0, 0.0, -82.7485}, 2.0425},
      {{50.0, 0.0, 0.0}, {50.0, -1.0, 2.0}, 2.3669},
      {{50.0, 2.5, 0.0}, {50.0, 0.0, -2.5}, 4.3065},
      {{50.0, 2.5, 0.0}, {73.0, 25.0, -18.0}, 27.1492},
      {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
  };
  for (const auto& s : sharma) {
    EXPECT_NEAR(colour::deltaE00(s.first, s.second), s.expected, 1e-4);
    EXPECT_NEAR(colour::deltaE00(s.second, s.first), s.expected, 1e-4);
  }

  const Srgb lime{0, 255, 0}, red{255, 0, 0}, yellow{255, 255, 0}, white{255, 255, 255},
      face{239, 239, 239};
  EXPECT_NEAR(colour::deltaE00(lime, yellow, Vision::Protanopia), 4.1, 0.05);
  EXPECT_NEAR(colour::deltaE00(lime, yellow, Vision::Deuteranopia), 8.7, 0.05);
  EXPECT_NEAR(colour::deltaE00(lime, red, Vision::Deuteranopia), 19.4, 0.05);
  for (Vision v : colour::AllVisions)
    EXPECT_NEAR(colour::deltaE00(white, face, v), 3.3, 0.05) << colour::visionName(v);
  EXPECT_NEAR(colour::contrastRatio({0, 0, 0}, white), 21.0, 1e-9);
  EXPECT_NEAR(colour::contrastRatio(face, face), 1.0, 1e-9);
}

class AccessibleLookTest : public PanelFixture {
protected:
  void TearDown() override {
    PanelFixture::TearDown();
    setupPanelStyle();
  }

  // Row 0 has no device; rows 1 to 3 show every other state of every indicator.
  void ShowEveryState() {
    MakeWindow();
    auto status = [this](int r, const ReplyState& s) {
      DeviceLinkTestPeer::linked(Window->row(r).link());
      DeviceLinkTestPeer::status(Window->row(r).link(), MakeReply(s).data());
    };
    status(1, {.flags = 0x81});
    status(2, {.flags = 0x02 | StatusFlag::Gpi | StatusFlag::Alarms,
               .signal1 = false,
               .signal2 = false,
               .power1 = false,
               .power2 = false});
    status(3, {.flags = 0x01 | StatusFlag::Signal2Yellow});
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    QCoreApplication::processEvents();
  }

  QImage Grey(const QImage& shot, const QWidget* w) const {
    const QRect where(w->mapTo(Window.get(), QPoint(0, 0)), w->size());
    return shot.copy(where).convertToFormat(QImage::Format_Grayscale8);
  }

  // Pixels whose grey differs by at least a fifth of the range: what still shows
  // on a poor screen at this size.
  static int VisiblyDifferent(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        count += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) >= 51;
    return count;
  }

  // For every indicator, the fewest visibly different pixels between two of its states.
  int FewestGreyDifferences(std::string* where) {
    const QImage shot = Window->grab().toImage();
    struct Column {
      const char* name;
      Shape* (RowController::*shape)() const;
      std::vector<int> rows;  // one per state
    } columns[] = {
        {"signal1", &RowController::signal1, {0, 1, 2}},
        {"signal2", &RowController::signal2, {0, 1, 2, 3}},
        {"gpi", &RowController::gpi, {0, 1, 2}},
        {"power1", &RowController::power1, {0, 1, 2}},
        {"power2", &RowController::power2, {0, 1, 2}},
        {"fan", &RowController::fan, {0, 1, 2}},
        {"temperature", &RowController::temperature, {0, 1, 2}},
    };
    int fewest = 1 << 30;
    for (const Column& c : columns)
      for (size_t i = 0; i < c.rows.size(); ++i)
        for (size_t j = i + 1; j < c.rows.size(); ++j) {
          const int n = VisiblyDifferent(Grey(shot, (Window->row(c.rows[i]).*c.shape)()),
                                         Grey(shot, (Window->row(c.rows[j]).*c.shape)()));
          if (n < fewest) {
            fewest = n;
            *where = std::string(c.name) + " rows " + std::to_string(c.rows[i]) + "/" +
                     std::to_string(c.rows[j]);
          }
        }
    return fewest;
  }
};

TEST_F(AccessibleLookTest, EveryTwoStatesOfAnIndicatorAreApartForEveryVision) {
  const PanelLook& accessible = panelLook(LookKind::Accessible);
  const std::vector<PairDifference> table = DifferenceTable(accessible);
  PrintTable("accessible", table);
  for (const PairDifference& d : table)
    EXPECT_GE(d.Least(), 20.0) << d.indicator << ": " << d.first << " / " << d.second;
  for (Lamp lamp : {Lamp::Lime, Lamp::Red, Lamp::Yellow, Lamp::White}) {
    const Srgb fill = ToSrgb(accessible.colour(lamp));
    EXPECT_GE(colour::contrastRatio(fill, Face()), 3.0) << LampName(lamp);
    EXPECT_GE(colour::contrastRatio(fill, ToSrgb(accessible.cueColour)), 3.0) << LampName(lamp);
  }
  // The row background is the face the comparisons use.
  EnsureGuiApp();
  MakeWindow();
  EXPECT_EQ(Window->palette().color(QPalette::Window),
            QApplication::palette().color(QPalette::Button));

  // The standard look, for the record: lime and yellow fall far below.
  const std::vector<PairDifference> standard = DifferenceTable(panelLook(LookKind::Standard));
  PrintTable("standard", standard);
  double least = 100;
  for (const PairDifference& d : standard)
    least = std::min(least, d.Least());
  EXPECT_LT(least, 5.0);
}

// Each state carries its cue (nothing for no device) and its colour, and in
// greyscale every two states of an indicator differ in a shape's worth of pixels.
// The standard look, painted alike, has a pair that greyscale cannot tell apart.
TEST_F(AccessibleLookTest, EveryStateOfAnIndicatorDiffersInGreyscale) {
  EnsureGuiApp();
  setupPanelStyle(LookKind::Accessible);
  ShowEveryState();
  const PanelLook& look = panelLook(LookKind::Accessible);
  const struct {
    int row;
    Shape* (RowController::*shape)() const;
    Cue cue;
    std::optional<Lamp> lamp;
  } expected[] = {
      {0, &RowController::signal2, Cue::None, std::nullopt},
      {1, &RowController::signal2, Cue::Check, Lamp::Lime},
      {2, &RowController::signal2, Cue::Cross, Lamp::Red},
      {3, &RowController::signal2, Cue::Exclamation, Lamp::Yellow},
      {1, &RowController::gpi, Cue::Dash, Lamp::White},
      {2, &RowController::gpi, Cue::Exclamation, Lamp::Yellow},
      {1, &RowController::fan, Cue::Check, Lamp::Lime},
      {2, &RowController::temperature, Cue::Cross, Lamp::Red},
      {0, &RowController::power1, Cue::None, std::nullopt},
  };
  for (const auto& e : expected) {
    const Shape* shape = (Window->row(e.row).*e.shape)();
    EXPECT_EQ(shape->cue(), e.cue) << shape->objectName().toStdString() << " row " << e.row;
    EXPECT_EQ(shape->fillColor(), e.lamp ? look.colour(*e.lamp) : buttonFace(*Window))
        << shape->objectName().toStdString() << " row " << e.row;
  }
  std::string where;
  EXPECT_GE(FewestGreyDifferences(&where), 12) << where;

  Window.reset();
  setupPanelStyle();
  ShowEveryState();
  EXPECT_EQ(FewestGreyDifferences(&where), 0) << where;
}

// A lit button carries a dark border inside its frame in the accessible look;
// an unlit one keeps its plain face.
TEST_F(AccessibleLookTest, LitButtonsGetABorder) {
  EnsureGuiApp();
  setupPanelStyle(LookKind::Accessible);
  ShowEveryState();
  const QImage shot = Window->grab().toImage();
  auto inner = [&](const QPushButton* b, int dx, int dy) {
    const QPoint at = b->mapTo(Window.get(), QPoint(1 + dx, 1 + dy));
    return shot.pixelColor(at);
  };
  const RowController& row = Window->row(1);  // channel 1 and automatic mode
  const PanelLook& look = panelLook(LookKind::Accessible);
  for (const QPushButton* lit : {row.channel1Button(), row.modeButton()}) {
    const QColor border = inner(lit, 5, 0);
    EXPECT_EQ(inner(lit, 5, 1), border);
    EXPECT_LT(qGray(border.rgb()), 64);
    const QColor face =
        lit == row.modeButton() ? look.colour(Lamp::Yellow) : look.colour(Lamp::Lime);
    EXPECT_EQ(inner(lit, 5, 2), face) << lit->objectName().toStdString();
  }
  EXPECT_EQ(inner(row.channel2Button(), 5, 0), buttonFace(*Window));
}

}  // namespace
