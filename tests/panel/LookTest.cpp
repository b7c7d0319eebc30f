// The painted window, read back pixel by pixel from a grab: button faces in the
// exact colours of the row display, indicator outlines in pure black, and the
// link and sync boxes drawn whole.
#include "tests/support/DeviceLinkTestPeer.h"
#include "PanelTestSupport.h"

#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include "tests/support/Replies.h"
#include "model/RowDisplay.h"
#include "panel/rows/Shape.h"

namespace {

class LookTest : public PanelFixture {
protected:
  // Bypass is bit 3 of the flags byte on the wire.
  void Status(int r, uint8_t type, uint8_t flags, bool bypass = false) {
    const uint8_t wireFlags = uint8_t(flags | (bypass ? StatusFlag::Bypass : 0));
    DeviceLinkTestPeer::status(Window->row(r).link(),
                               MakeReply({.type = type, .flags = wireFlags}).data());
  }
  void Connect(int r) { DeviceLinkTestPeer::linked(Window->row(r).link()); }

  QImage Shot() {
    QCoreApplication::processEvents();
    return Window->grab().toImage();
  }

  QRect InWindow(const QWidget* w) const {
    return QRect(w->mapTo(Window.get(), QPoint(0, 0)), w->size());
  }
};

// How a button face reads in a grab: its inner ring (the face pixels along the
// frame, where a gradient differs most) and the share of the whole face inside
// the frame, caption included.
struct FaceReading {
  int RingExact = 0, Ring = 0;
  int FaceExact = 0, Face = 0;
  int Foreign = 0;  // pixels of another status colour
};

FaceReading ReadFace(const QImage& shot, const QRect& button, const QColor& colour) {
  const QColor statusColours[] = {IndicatorColor::Lime, IndicatorColor::Yellow};
  FaceReading reading;
  const QRect face = button.adjusted(1, 1, -1, -1);
  for (int y = face.top(); y <= face.bottom(); ++y)
    for (int x = face.left(); x <= face.right(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      const bool exact = c == colour;
      const bool ring =
          x == face.left() || x == face.right() || y == face.top() || y == face.bottom();
      reading.Face += 1;
      reading.FaceExact += exact;
      reading.Ring += ring;
      reading.RingExact += ring && exact;
      for (const QColor& other : statusColours)
        reading.Foreign += other != colour && c == other;
    }
  return reading;
}

// Every state of the "Канал" column in the display table, with the buttons
// enabled (device linked) and disabled (no link; a disabled mode button can be
// yellow).
TEST_F(LookTest, ButtonFacesAreFlatInTheExactColourOfTheirState) {
  const struct {
    const char* what;
    bool linked;
    uint8_t type, flags;
    bool bypass;
    char ch1, ch2, mode;  // L lime, Y yellow, F button face
  } cases[] = {
      {"channel 1, automatic mode", true, 125, 0x81, false, 'L', 'F', 'Y'},
      {"channel 2, manual mode", true, 125, 0x02, false, 'F', 'L', 'F'},
      {"bypass type in bypass", true, 20, 0x01, true, 'L', 'F', 'Y'},
      {"bypass type without bypass", true, 109, 0x02, false, 'F', 'L', 'F'},
      {"disabled: blank mode type in automatic mode", false, 126, 0x82, false, 'F', 'L', 'Y'},
      {"disabled: channel 1", false, 99, 0x01, false, 'L', 'F', 'F'},
  };
  for (const auto& c : cases) {
    MakeWindow();
    const int r = 4;
    if (c.linked)
      Connect(r);
    Status(r, c.type, c.flags, c.bypass);
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    const QImage shot = Shot();

    const QColor face = buttonFace(*Window);
    const struct {
      QPushButton* button;
      char expected;
    } buttons[] = {{Window->row(r).channel1Button(), c.ch1},
                   {Window->row(r).channel2Button(), c.ch2},
                   {Window->row(r).modeButton(), c.mode}};
    for (const auto& b : buttons) {
      const QColor colour = b.expected == 'L'   ? IndicatorColor::Lime
                            : b.expected == 'Y' ? IndicatorColor::Yellow
                                                : face;
      const FaceReading reading = ReadFace(shot, InWindow(b.button), colour);
      const std::string where = std::string(c.what) + ", " + qPrintable(b.button->objectName());
      EXPECT_EQ(b.button->isEnabled(), c.linked) << where;
      EXPECT_EQ(reading.RingExact, reading.Ring) << where;
      // The caption covers at most about a quarter of a face.
      EXPECT_GE(reading.FaceExact * 100, reading.Face * 65)
          << where << ": " << reading.FaceExact << " of " << reading.Face;
      EXPECT_EQ(reading.Foreign, 0) << where;
    }
  }
}

// Hot-tracking, the keyboard focus and the empty row after a disconnect leave
// the face in its exact colour.
TEST_F(LookTest, ButtonFacesKeepTheirColourUnderTheMouseWithFocusAndAfterDisconnect) {
  MakeWindow();
  Connect(0);
  Status(0, 125, 0x81);
  Window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
  QPushButton* ch1 = Window->row(0).channel1Button();
  QPushButton* mode = Window->row(0).modeButton();
  const QRect ch1Rect = InWindow(ch1);

  const QImage before = Shot();
  QTest::mouseMove(ch1, ch1->rect().center());
  ASSERT_TRUE(WaitUntil([&] { return ch1->underMouse(); }));
  QImage shot = Shot();
  FaceReading reading = ReadFace(shot, ch1Rect, IndicatorColor::Lime);
  EXPECT_EQ(reading.RingExact, reading.Ring);
  EXPECT_GE(reading.FaceExact * 100, reading.Face * 65);
  // The frame shows the hot-tracking instead.
  EXPECT_NE(shot.pixelColor(ch1Rect.left() + 5, ch1Rect.top()),
            before.pixelColor(ch1Rect.left() + 5, ch1Rect.top()));

  mode->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(WaitUntil([&] { return mode->hasFocus(); }));
  shot = Shot();
  reading = ReadFace(shot, InWindow(mode), IndicatorColor::Yellow);
  EXPECT_EQ(reading.RingExact, reading.Ring);
  EXPECT_GE(reading.FaceExact * 100, reading.Face * 60);
  EXPECT_EQ(reading.Foreign, 0);

  DeviceLinkTestPeer::ended(Window->row(0).link(), RunEnd::Stopped);
  shot = Shot();
  for (QPushButton* b : {Window->row(0).channel1Button(), Window->row(0).channel2Button(),
                         Window->row(0).modeButton()}) {
    reading = ReadFace(shot, InWindow(b), buttonFace(*Window));
    EXPECT_EQ(reading.RingExact, reading.Ring) << qPrintable(b->objectName());
    EXPECT_GE(reading.FaceExact * 100, reading.Face * 65) << qPrintable(b->objectName());
    EXPECT_EQ(reading.Foreign, 0) << qPrintable(b->objectName());
  }
}

// Every pixel of an indicator is pure black, its exact fill or the cell behind
// it; the black outline is closed around the fill and the same on all sides.
TEST_F(LookTest, IndicatorOutlinesArePureBlackOnEveryShapeKind) {
  MakeWindow();
  Connect(1);
  Status(1, 125, 0x61);  // lime signals and supplies, red temperature, yellow GPI
  Window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
  const QImage shot = Shot();
  const QColor face = buttonFace(*Window);

  const Shape* shapes[] = {Window->row(1).signal1(), Window->row(2).signal1(),
                           Window->row(1).gpi(),     Window->row(1).temperature(),
                           Window->row(1).power2(),  Window->row(7).gpi()};
  for (const Shape* s : shapes) {
    const QRect r = InWindow(s);
    const QColor fill = s->fillColor();
    const QColor black(0, 0, 0);
    auto at = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= r.width() || y >= r.height())
        return face;
      return shot.pixelColor(r.left() + x, r.top() + y);
    };
    int outline = 0, filled = 0;
    for (int y = 0; y < r.height(); ++y)
      for (int x = 0; x < r.width(); ++x) {
        const QColor c = at(x, y);
        ASSERT_TRUE(c == black || c == fill || c == face)
            << qPrintable(s->objectName()) << " pixel " << x << "," << y << " is "
            << qPrintable(c.name());
        // Mirror images: the outline is the same on the four sides.
        EXPECT_EQ(c == black, at(r.width() - 1 - x, y) == black) << qPrintable(s->objectName());
        EXPECT_EQ(c == black, at(x, r.height() - 1 - y) == black) << qPrintable(s->objectName());
        outline += c == black;
        if (c == fill && c != face) {
          ++filled;
          // Closed: the fill meets only the outline or more fill.
          for (const QColor& n : {at(x - 1, y), at(x + 1, y), at(x, y - 1), at(x, y + 1)})
            EXPECT_TRUE(n == black || n == fill)
                << qPrintable(s->objectName()) << " " << x << "," << y;
        }
      }
    // The outline touches all four edges of the shape's square.
    EXPECT_EQ(at(0, r.height() / 2), black) << qPrintable(s->objectName());
    EXPECT_EQ(at(r.width() - 1, r.height() / 2), black) << qPrintable(s->objectName());
    EXPECT_EQ(at(r.width() / 2, 0), black) << qPrintable(s->objectName());
    EXPECT_EQ(at(r.width() / 2, r.height() - 1), black) << qPrintable(s->objectName());
    EXPECT_GT(outline, 2 * r.width()) << qPrintable(s->objectName());
    if (fill != face) {
      EXPECT_GT(filled, r.width() * r.height() / 2) << qPrintable(s->objectName());
    }
  }
}

// The 13 x 14 boxes show all four sides of their box, ticked or not.
TEST_F(LookTest, LinkAndSyncBoxesAreDrawnWhole) {
  MakeWindow();
  Window->row(0).linkBox()->setChecked(true);
  Window->row(5).syncBox()->setChecked(true);
  Window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
  const QImage shot = Shot();
  for (const QCheckBox* box : {Window->row(0).linkBox(), Window->row(1).linkBox(),
                               Window->row(5).syncBox(), Window->row(6).syncBox()}) {
    const QRect r = InWindow(box);
    ASSERT_EQ(r.size(), QSize(13, 14));
    auto at = [&](int x, int y) { return shot.pixelColor(r.left() + x, r.top() + y); };
    // The frame colour, read on the left side, runs round the box.
    const QColor frame = at(0, 6);
    const QColor inside = at(2, 11);
    EXPECT_LT(frame.lightness(), inside.lightness() - 40) << qPrintable(box->objectName());
    for (int i = 1; i < 12; ++i) {
      EXPECT_EQ(at(0, i), frame) << qPrintable(box->objectName()) << " left " << i;
      EXPECT_EQ(at(12, i), frame) << qPrintable(box->objectName()) << " right " << i;
      EXPECT_EQ(at(i, 0), frame) << qPrintable(box->objectName()) << " top " << i;
      EXPECT_EQ(at(i, 12), frame) << qPrintable(box->objectName()) << " bottom " << i;
    }
  }
}

}  // namespace
