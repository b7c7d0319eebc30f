// The keyboard focus around the "Связь" header cell: it holds the focus after
// start and hands it to row 0 on Tab, but is no Tab stop afterwards and takes no
// focus from a click.
#include "PanelTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "KeyUpEdit.h"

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
  Form->DeviceConnect(Form->Devices[9].get(), true);

  EXPECT_EQ(Press(Qt::Key_Tab), Form->ConBoxes[0]);  // from the header to row 0
  EXPECT_EQ(Press(Qt::Key_Backtab), Form->Chan2Buttons[9]);
  EXPECT_EQ(Press(Qt::Key_Tab), Form->ConBoxes[0]);
  Form->Chan2Buttons[9]->setFocus(Qt::OtherFocusReason);
  EXPECT_EQ(Press(Qt::Key_Tab, Qt::ShiftModifier), Form->Chan1Buttons[9]);
  EXPECT_EQ(Press(Qt::Key_Tab), Form->Chan2Buttons[9]);
  EXPECT_EQ(Press(Qt::Key_Tab), Form->ConBoxes[0]);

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

  for (QWidget* edit : {(QWidget*)Form->NameEdits[3], (QWidget*)Form->AddrEdits[7]}) {
    QTest::mouseClick(Form->windowHandle(), Qt::LeftButton, {},
                      edit->mapTo(Form.get(), edit->rect().center()));
    ASSERT_EQ(Form->focusWidget(), edit);
    QTest::mouseClick(Form->windowHandle(), Qt::LeftButton, {},
                      header->mapTo(Form.get(), header->rect().center()));
    EXPECT_EQ(Form->focusWidget(), edit) << qPrintable(edit->objectName());
  }
}

}  // namespace
