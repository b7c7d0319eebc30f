// A row out of service in the painted window, read back from grabs in both looks:
// only the dashed frame along the row's edge is new, every other pixel (each
// indicator's and button's colour among them) is as before, and once the row is
// back the window is the same to the last pixel. The row's words say it too.
#include "tests/support/DeviceLinkTestPeer.h"
#include "PanelTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QHelpEvent>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include "panel/alarm/AlarmTick.h"
#include "panel/rows/OutOfServiceFrame.h"
#include "panel/rows/Shape.h"
#include "panel/window/BevelPanel.h"
#include "tests/support/Replies.h"
#include "tests/support/Utf8.h"

namespace {

class OutOfServiceLookTest : public PanelFixture, public ::testing::WithParamInterface<LookKind> {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    setupPanelStyle(GetParam());
    MakeWindow();
    // Row 0 without a device; rows 1 and 2 lit in most colours (channel 1 and
    // automatic mode; channel 2, the GPI and every alarm).
    auto status = [this](int r, const ReplyState& s) {
      DeviceLinkTestPeer::linked(Window->row(r).link());
      DeviceLinkTestPeer::status(Window->row(r).link(), MakeReply(s).data());
    };
    status(1, {.flags = 0x81});
    status(
        2,
        {.flags = 0x02 | StatusFlag::Gpi | StatusFlag::Alarms, .signal1 = false, .power2 = false});
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
  }
  void TearDown() override {
    PanelFixture::TearDown();
    setupPanelStyle();
  }

  QImage Shot() {
    QCoreApplication::processEvents();
    return Window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  QRect InWindow(const QWidget* w) const {
    return QRect(w->mapTo(Window.get(), QPoint(0, 0)), w->size());
  }
  QPoint Centre(const QWidget* w) const { return InWindow(w).center(); }
  // Pixels of this colour over the widget (an indicator's fill; its cue is not).
  int Count(const QImage& shot, const QWidget* w, const QColor& colour) const {
    int n = 0;
    const QRect where = InWindow(w);
    for (int y = where.top(); y <= where.bottom(); ++y)
      for (int x = where.left(); x <= where.right(); ++x)
        n += shot.pixelColor(x, y) == colour;
    return n;
  }
};

TEST_P(OutOfServiceLookTest, OnlyTheFrameIsNewAndBackIsAsBefore) {
  const QImage before = Shot();
  const QColor red = panelLook(GetParam()).colour(Lamp::Red);
  const QColor lime = panelLook(GetParam()).colour(Lamp::Lime);
  const RowController& framedRow = Window->row(2);
  const int redBefore = Count(before, framedRow.fan(), red);
  const int limeBefore = Count(before, framedRow.signal2(), lime);
  ASSERT_GT(redBefore, 30);
  ASSERT_GT(limeBefore, 30);

  const int held[] = {0, 2};
  for (int r : held)
    Window->row(r).setOutOfService(true, utf8("Замена вентилятора"));
  const QImage during = Shot();

  int framed = 0, changed = 0, elsewhere = 0;
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x) {
      const QPoint at(x, y);
      std::optional<QColor> ink;
      for (int r : held) {
        const QRect strip = InWindow(Window->row(r).strip());
        if (strip.contains(at) &&
            OutOfServiceFrame::paints(strip.size(), x - strip.left(), y - strip.top()))
          ink = Window->palette().color(QPalette::WindowText);
      }
      if (ink) {
        ++framed;
        EXPECT_EQ(during.pixelColor(at), *ink) << x << "," << y;
        changed += during.pixel(at) != before.pixel(at);
      } else {
        elsewhere += during.pixel(at) != before.pixel(at);
      }
    }
  EXPECT_EQ(elsewhere, 0) << "pixels changed outside the frames";
  // Two rows, each framed along most of its edge, over bevels of another colour.
  EXPECT_GT(framed, 2 * 2 * 811);
  EXPECT_GT(changed, framed / 4);
  // The device's colours stay, the row out of service among them.
  EXPECT_EQ(Count(during, framedRow.fan(), red), redBefore);
  EXPECT_EQ(Count(during, framedRow.signal2(), lime), limeBefore);

  for (int r : held)
    Window->row(r).setOutOfService(false);
  EXPECT_EQ(Shot(), before);
}

// Through the window as the operator's commands go: the alarm tick takes row 3
// out of service and brings it back, and the row follows, framed and then
// exactly as before. The look of the frame itself is the case above.
TEST_P(OutOfServiceLookTest, TheRowFollowsTheAlarmTick) {
  const QImage before = Shot();
  AlarmTick& tick = Window->alarmTick();
  ASSERT_EQ(tick.takeOutOfService(2, utf8(" Замена платы "), QDateTime()), QString());
  EXPECT_EQ(Window->row(2).outOfService(), utf8("Замена платы"));
  const QImage during = Shot();
  const QRect strip = InWindow(Window->row(2).strip());
  EXPECT_EQ(during.pixelColor(strip.topLeft()), Window->palette().color(QPalette::WindowText));
  EXPECT_EQ(during.copy(InWindow(Window->row(1).strip())),
            before.copy(InWindow(Window->row(1).strip())));

  tick.returnToService(2);
  EXPECT_EQ(Window->row(2).outOfService(), std::nullopt);
  EXPECT_EQ(Shot(), before);
}

INSTANTIATE_TEST_SUITE_P(BothLooks, OutOfServiceLookTest,
                         ::testing::Values(LookKind::Standard, LookKind::Accessible),
                         [](const auto& info) { return lookName(info.param).toStdString(); });

// The reason is in the row's words while it is out of service (the link box,
// the first control the keyboard reaches, and the type cell with its tool tip),
// the row's controls still take the mouse through the frame and the focus never
// lands on it; back in service the words are as before.
TEST_P(OutOfServiceLookTest, TheRowSaysWhyAndStillWorks) {
  RowController& row = Window->row(2);
  const QString linkBoxBefore = row.linkBox()->accessibleDescription();
  const QString typeBefore = row.typeCell()->accessibleDescription();
  const QString said = utf8("выведена из работы (Замена вентилятора)");
  ASSERT_FALSE(typeBefore.contains(said));

  row.setOutOfService(true, utf8("Замена вентилятора"));
  EXPECT_EQ(row.outOfService(), utf8("Замена вентилятора"));
  EXPECT_EQ(row.linkBox()->accessibleDescription(), linkBoxBefore + utf8("; ") + said);
  EXPECT_EQ(row.typeCell()->accessibleDescription(), typeBefore + utf8("; ") + said);
  EXPECT_TRUE(row.linkBox()->toolTip().contains(said));
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), row.typeCell()->mapToGlobal(QPoint(5, 5)));
  QCoreApplication::sendEvent(row.typeCell(), &help);
  EXPECT_TRUE(QToolTip::text().contains(said)) << QToolTip::text().toStdString();
  QToolTip::hideText();

  const QWidget* controls[] = {row.linkBox(), row.addressEdit(), row.channel1Button(), row.fan()};
  for (const QWidget* control : controls)
    EXPECT_EQ(Window->childAt(Centre(control)), control) << control->objectName().toStdString();
  const auto* frame = row.strip()->findChild<OutOfServiceFrame*>();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->focusPolicy(), Qt::NoFocus);

  row.setOutOfService(false);
  EXPECT_EQ(row.outOfService(), std::nullopt);
  EXPECT_EQ(row.linkBox()->accessibleDescription(), linkBoxBefore);
  EXPECT_EQ(row.typeCell()->accessibleDescription(), typeBefore);
  EXPECT_FALSE(frame->isVisible());
}

}  // namespace
