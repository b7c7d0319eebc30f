// The keyboard focus around the "Связь" header cell: it holds the focus after
// start and hands it to row 0 on Tab, but is no Tab stop afterwards and takes no
// focus from a click.
#include "PanelTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "NameEdit.h"

namespace {

class FocusTest : public PanelFixture {
protected:
  QWidget* LinkHeader() const { return Form->findChild<QWidget*>(QStringLiteral("Panel21")); }

  // Shows the window and waits for the start focus on the header cell.
  void Start() {
    MakeForm();
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    ASSERT_TRUE(WaitUntil([&] { return Form->focusWidget() == LinkHeader(); }));
  }

  QWidget* Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(Form->focusWidget(), key, modifiers);
    return Form->focusWidget();
  }
};

TEST_F(FocusTest, TabWrapsBetweenTheLastAndFirstRowWithoutStoppingOnTheHeader) {
  Start();
  // Row 9 linked, so its last Tab stop is its "Канал 2" button.
  Form->row(9).link().deliverConnected(true);

  EXPECT_EQ(Press(Qt::Key_Tab), Form->row(0).linkBox());  // from the header to row 0
  EXPECT_EQ(Press(Qt::Key_Backtab), Form->row(9).channel2Button());
  EXPECT_EQ(Press(Qt::Key_Tab), Form->row(0).linkBox());
  Form->row(9).channel2Button()->setFocus(Qt::OtherFocusReason);
  EXPECT_EQ(Press(Qt::Key_Tab, Qt::ShiftModifier), Form->row(9).channel1Button());
  EXPECT_EQ(Press(Qt::Key_Tab), Form->row(9).channel2Button());
  EXPECT_EQ(Press(Qt::Key_Tab), Form->row(0).linkBox());

  // A whole round in either direction never lands on the header.
  for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab})
    for (int step = 0; step < 50; ++step)
      ASSERT_NE(Press(key), LinkHeader()) << step;
}

TEST_F(FocusTest, AClickOnTheHeaderLeavesTheFocusWhereItWas) {
  Start();
  QWidget* header = LinkHeader();
  // Straight after start as well: the click changes nothing.
  QTest::mouseClick(Form->windowHandle(), Qt::LeftButton, {},
                    header->mapTo(Form.get(), header->rect().center()));
  EXPECT_EQ(Form->focusWidget(), header);

  for (QWidget* edit : {(QWidget*)Form->row(3).nameEdit(), (QWidget*)Form->row(7).addressEdit()}) {
    QTest::mouseClick(Form->windowHandle(), Qt::LeftButton, {},
                      edit->mapTo(Form.get(), edit->rect().center()));
    ASSERT_EQ(Form->focusWidget(), edit);
    QTest::mouseClick(Form->windowHandle(), Qt::LeftButton, {},
                      header->mapTo(Form.get(), header->rect().center()));
    EXPECT_EQ(Form->focusWidget(), edit) << qPrintable(edit->objectName());
  }
}

}  // namespace
