// The keyboard focus around the "Связь" header cell: it holds the focus after
// start and hands it to row 0 on Tab, but is no Tab stop afterwards and takes no
// focus from a click.
#include "tests/support/DeviceLinkTestPeer.h"
#include "PanelTestSupport.h"

#include "panel/window/BevelPanel.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "panel/rows/NameEdit.h"

namespace {

class FocusTest : public PanelFixture {
protected:
  QWidget* LinkHeader() const { return Window->header().linkCell; }

  // Shows the window and waits for the start focus on the header cell.
  void Start() {
    MakeWindow();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    ASSERT_TRUE(WaitUntil([&] { return Window->focusWidget() == LinkHeader(); }));
  }

  QWidget* Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(Window->focusWidget(), key, modifiers);
    return Window->focusWidget();
  }
};

TEST_F(FocusTest, TabWrapsBetweenTheLastAndFirstRowWithoutStoppingOnTheHeader) {
  Start();
  // Row 9 linked, so its last Tab stop is its "Канал 2" button.
  DeviceLinkTestPeer::linked(Window->row(9).link());

  EXPECT_EQ(Press(Qt::Key_Tab), Window->row(0).linkBox());  // from the header to row 0
  EXPECT_EQ(Press(Qt::Key_Backtab), Window->row(9).channel2Button());
  EXPECT_EQ(Press(Qt::Key_Tab), Window->row(0).linkBox());
  Window->row(9).channel2Button()->setFocus(Qt::OtherFocusReason);
  EXPECT_EQ(Press(Qt::Key_Tab, Qt::ShiftModifier), Window->row(9).channel1Button());
  EXPECT_EQ(Press(Qt::Key_Tab), Window->row(9).channel2Button());
  EXPECT_EQ(Press(Qt::Key_Tab), Window->row(0).linkBox());

  // A whole round in either direction never lands on the header.
  for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab})
    for (int step = 0; step < 50; ++step)
      ASSERT_NE(Press(key), LinkHeader()) << step;
}

TEST_F(FocusTest, AClickOnTheHeaderLeavesTheFocusWhereItWas) {
  Start();
  QWidget* header = LinkHeader();
  // Straight after start as well: the click changes nothing.
  QTest::mouseClick(Window->windowHandle(), Qt::LeftButton, {},
                    header->mapTo(Window.get(), header->rect().center()));
  EXPECT_EQ(Window->focusWidget(), header);

  for (QWidget* edit :
       {(QWidget*)Window->row(3).nameEdit(), (QWidget*)Window->row(7).addressEdit()}) {
    QTest::mouseClick(Window->windowHandle(), Qt::LeftButton, {},
                      edit->mapTo(Window.get(), edit->rect().center()));
    ASSERT_EQ(Window->focusWidget(), edit);
    QTest::mouseClick(Window->windowHandle(), Qt::LeftButton, {},
                      header->mapTo(Window.get(), header->rect().center()));
    EXPECT_EQ(Window->focusWidget(), edit) << qPrintable(edit->objectName());
  }
}

}  // namespace
