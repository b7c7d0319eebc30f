// The window as built: geometry, names, captions, initial state, header menus,
// keyboard focus after start and tab order.
#include "tests/support/DeviceLinkTestPeer.h"
#include "PanelTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "panel/window/BevelPanel.h"
#include "panel/rows/NameEdit.h"
#include "tests/support/Replies.h"
#include "model/RowDisplay.h"
#include "panel/rows/Shape.h"
#include "tests/support/Utf8.h"

namespace {

using WindowTest = PanelFixture;

// Maps the widget's top-left corner into window coordinates and keeps its size, so that widgets
// with different parents can be compared. The window must be an ancestor of w, as mapTo requires.
// The edges follow QRect's rule that right() is left() + width() - 1, which is why neighbours
// below are compared with + 1.
QRect InWindow(const QWidget& mainWindow, const QWidget* w) {
  return QRect(w->mapTo(&mainWindow, QPoint(0, 0)), w->size());
}

// The window keeps its designed size, and every control of every row stands
// under the caption of its column, inside its row's strip: the strips follow the
// header one under the other, and each is cut into cells that line up with the
// header's.
TEST_F(WindowTest, ControlsStandUnderTheirColumnCaptions) {
  MainWindow& f = MakeWindow();
  EXPECT_EQ(f.size(), QSize(825, 339));
  const HeaderWidgets& header = f.header();
  const QRect frame = InWindow(f, header.frame);
  EXPECT_TRUE(f.rect().contains(frame));
  // Finds the header cell by its caption, not its index. An unknown caption records a failure and
  // gives a null rectangle, whose right() is -1, so the containment check of the control fails as
  // well.
  auto column = [&](const char* caption) {
    for (const BevelPanel* cell : header.cells)
      if (cell->caption() == utf8(caption))
        return InWindow(f, cell);
    ADD_FAILURE() << caption;
    return QRect();
  };
  // Each header cell starts where the one before it ends, and together they span
  // the frame inside its bevel.
  const QRect first = InWindow(f, header.cells.front());
  // A cell at x 10 that is 40 wide has right() 49, so the next one must start at 50: a gap or an
  // overlap of one pixel fails. The loop starts at 1 because each cell is compared with its left
  // neighbour.
  const QRect last = InWindow(f, header.cells.back());
  for (int c = 1; c < ColumnCount; ++c)
    EXPECT_EQ(InWindow(f, header.cells[c]).left(), InWindow(f, header.cells[c - 1]).right() + 1)
        << c;
  EXPECT_EQ(last.right() - first.left() + 1, frame.width() - 4);

  // Carries the top expected of the next strip. It starts just below the header and moves past
  // each strip as that is checked, so after the loop it is one pixel below the last strip.
  int stripTop = first.bottom() + 1;
  for (int r = 0; r < RowCount; ++r) {
    const RowController& row = f.row(r);
    const QRect strip = InWindow(f, row.strip());
    EXPECT_EQ(strip.top(), stripTop) << r;
    EXPECT_EQ(strip.left(), first.left()) << r;
    EXPECT_EQ(strip.right(), last.right()) << r;
    EXPECT_TRUE(frame.contains(strip)) << r;
    stripTop = strip.bottom() + 1;
    EXPECT_FALSE(row.strip()->isBeveled());

    // Only direct children count as cells, so a panel nested inside a cell would not upset the
    // number. findChildren gives no order by position, hence the sort by x, after which index c
    // means the same column here as in the header.
    QList<BevelPanel*> cells = row.strip()->findChildren<BevelPanel*>(Qt::FindDirectChildrenOnly);
    // Stops the test here if the number is off, since the loop below indexes the list up to
    // ColumnCount.
    ASSERT_EQ(cells.size(), ColumnCount) << r;
    std::sort(cells.begin(), cells.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    for (int c = 0; c < ColumnCount; ++c) {
      const QRect cell = InWindow(f, cells[c]);
      const QRect headerCell = InWindow(f, header.cells[c]);
      EXPECT_EQ(cell.left(), headerCell.left()) << r << "/" << c;
      EXPECT_EQ(cell.width(), headerCell.width()) << r << "/" << c;
      EXPECT_EQ(cell.height(), strip.height()) << r << "/" << c;
      EXPECT_TRUE(cells[c]->isBeveled());
    }

    // Several controls share a column: both channel buttons and the mode button stand under one
    // caption, and the power pair and the fan and temperature pair under one each.
    const struct {
      const QWidget* control;
      const char* caption;
    } controls[] = {
        {row.linkBox(), "Связь"},
        {row.syncBox(), "Синхр"},
        {row.addressEdit(), "IP адрес"},
        {row.typeCell(), "Тип"},
        {row.nameEdit(), "Имя"},
        {row.channel1Button(), "Канал"},
        {row.channel2Button(), "Канал"},
        {row.modeButton(), "Канал"},
        {row.signal1(), "Сигнал 1"},
        {row.signal2(), "Сигнал 2"},
        {row.gpi(), "GPI"},
        {row.power1(), "БП1/2"},
        {row.power2(), "БП1/2"},
        {row.fan(), "Об/Т°"},
        {row.temperature(), "Об/Т°"},
    };
    for (const auto& c : controls) {
      const QRect at = InWindow(f, c.control);
      const QRect under = column(c.caption);
      // Only the horizontal edges are compared with the header cell, which lies above the row; the
      // vertical position is covered by the strip check that follows.
      EXPECT_TRUE(at.left() >= under.left() && at.right() <= under.right())
          << r << " " << c.caption;
      EXPECT_TRUE(strip.contains(at)) << r << " " << c.caption;
      // A control of zero width has right() one less than left() and could pass the horizontal
      // check, so emptiness is tested on its own.
      EXPECT_FALSE(at.isEmpty()) << r << " " << c.caption;
    }
    // Side by side in their shared cells, never on top of each other.
    EXPECT_FALSE(InWindow(f, row.channel1Button()).intersects(InWindow(f, row.channel2Button())));
    EXPECT_FALSE(InWindow(f, row.channel2Button()).intersects(InWindow(f, row.modeButton())));
    EXPECT_FALSE(InWindow(f, row.power1()).intersects(InWindow(f, row.power2())));
    EXPECT_FALSE(InWindow(f, row.fan()).intersects(InWindow(f, row.temperature())));
    // The link and sync boxes are drawn whole (13 x 14, their indicator 13 square).
    EXPECT_EQ(row.linkBox()->size(), QSize(13, 14));
    EXPECT_EQ(row.syncBox()->size(), QSize(13, 14));
  }
  // The rectangle from the header's top-left corner to the bottom right of the last strip. Both
  // corners passed to QRect are inclusive, so stripTop - 1 is the last strip's bottom row of
  // pixels.
  EXPECT_TRUE(frame.contains(QRect(first.topLeft(), QPoint(last.right(), stripTop - 1))));
}

TEST_F(WindowTest, CaptionTitleBarAndFonts) {
  MainWindow& f = MakeWindow();
  EXPECT_EQ(f.windowTitle(), utf8("QSW 2x1 (v1.52)"));
  const Qt::WindowFlags flags = f.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  // Equal minimum and maximum sizes keep the window from being resized by its border, as the
  // absent maximize button does from the title bar.
  EXPECT_EQ(f.minimumSize(), f.maximumSize());

  // The position in this list is the column index. The menu test relies on the same order when it
  // picks cells 2 (the address) and 9 (the power supplies) by number.
  const char* captions[ColumnCount] = {"Связь",    "Синхр",    "IP адрес", "Тип",   "Имя",  "Канал",
                                       "Сигнал 1", "Сигнал 2", "GPI",      "БП1/2", "Об/Т°"};
  for (int c = 0; c < ColumnCount; ++c)
    EXPECT_EQ(f.header().cells[c]->caption(), utf8(captions[c])) << c;

  // pixelSize() gives -1 for a font set in points, so this also requires that the size was set in
  // pixels.
  EXPECT_EQ(f.font().pixelSize(), 11);
  for (int r = 0; r < RowCount; ++r) {
    EXPECT_TRUE(f.row(r).nameEdit()->font().bold());
    EXPECT_FALSE(f.row(r).addressEdit()->font().bold());
    EXPECT_EQ(f.row(r).nameEdit()->font().pixelSize(), 11);
    // A QLineEdit would otherwise open its own editing menu on a right click; the menu test
    // expects no popup over these fields.
    EXPECT_EQ(f.row(r).nameEdit()->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(f.row(r).addressEdit()->contextMenuPolicy(), Qt::NoContextMenu);
  }
}

TEST_F(WindowTest, StartsWithoutSettingsFileAsTenEmptyRows) {
  MainWindow& f = MakeWindow();
  EXPECT_EQ(f.pos(), QPoint(100, 100));
  EXPECT_FALSE(f.feedbackOption()->isChecked());
  EXPECT_FALSE(f.soundOption()->isChecked());
  // The window's own button colour is the reference for everything below, so the test does not
  // depend on the colours of the desktop's theme.
  const QColor face = f.palette().color(QPalette::Button);
  EXPECT_EQ(buttonFace(f), face);
  for (int r = 0; r < RowCount; ++r) {
    EXPECT_FALSE(f.row(r).linkBox()->isChecked());
    EXPECT_FALSE(f.row(r).syncBox()->isChecked());
    EXPECT_TRUE(f.row(r).linkBox()->text().isEmpty());
    EXPECT_TRUE(f.row(r).addressEdit()->text().isEmpty());
    EXPECT_TRUE(f.row(r).nameEdit()->text().isEmpty());
    EXPECT_TRUE(f.row(r).typeCell()->caption().isEmpty());
    EXPECT_EQ(f.row(r).channel1Button()->text(), utf8("Канал 1"));
    EXPECT_EQ(f.row(r).channel2Button()->text(), utf8("Канал 2"));
    EXPECT_TRUE(f.row(r).modeButton()->text().isEmpty());
    for (const QPushButton* b :
         {f.row(r).channel1Button(), f.row(r).channel2Button(), f.row(r).modeButton()}) {
      EXPECT_FALSE(b->isEnabled());
      EXPECT_EQ(b->palette().color(QPalette::Button), face);
    }
  }
  const QList<Shape*> shapes = f.findChildren<Shape*>();
  // Seven shapes in each of ten rows. The search goes through the whole window, so a Shape added
  // anywhere in it changes this number.
  EXPECT_EQ(shapes.size(), 70);
  for (const Shape* s : shapes)
    EXPECT_EQ(s->fillColor(), face) << qPrintable(s->objectName());
  EXPECT_EQ(f.row(0).signal1()->kind(), Shape::Kind::RoundSquare);
  EXPECT_EQ(f.row(0).gpi()->kind(), Shape::Kind::Circle);
}

// Right clicks through the window system, as the operator gives them.
class WindowMenuTest : public WindowTest {
protected:
  // Sends the click to the native window at the point where the target's centre lies, so Qt itself
  // picks the widget that receives it. windowHandle() is null until the native window exists, so
  // the window must be shown first. Returns the popup that is open afterwards, or null when there
  // is none.
  QWidget* RightClick(MainWindow& f, const QWidget* target) {
    const QPoint at = target->mapTo(&f, target->rect().center());
    QTest::mouseClick(f.windowHandle(), Qt::RightButton, {}, at);
    QCoreApplication::processEvents();
    return QApplication::activePopupWidget();
  }
  // Loops because popups can be stacked: closing the top one makes the one beneath it active.
  void CloseMenus() {
    while (QWidget* popup = QApplication::activePopupWidget())
      popup->close();
  }
};

TEST_F(WindowMenuTest, RightClickOpensAMenuOnlyOnTheTwoHeaderCells) {
  MainWindow& f = MakeWindow();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));

  const struct {
    const QWidget* cell;
    QMenu* menu;
    QAction* item;
    const char* caption;
  } menus[] = {
      {f.header().syncCell, f.feedbackMenu(), f.feedbackOption(), "Обратная связь"},
      {f.header().alarmCell, f.soundMenu(), f.soundOption(), "Звуковая сигнализация"},
  };
  for (const auto& m : menus) {
    EXPECT_EQ(m.menu->actions().size(), 1);
    EXPECT_EQ(m.item->text(), utf8(m.caption));
    EXPECT_TRUE(m.item->isCheckable());
    // The first round checks the item and the second unchecks it, which shows that the menu opens
    // again after use and leaves both options as they were at the start.
    for (bool expected : {true, false}) {
      QWidget* popup = RightClick(f, m.cell);
      ASSERT_EQ(popup, m.menu) << m.caption;
      QTest::mouseClick(m.menu, Qt::LeftButton, {}, m.menu->actionGeometry(m.item).center());
      // The menu must be gone before the next right click, or activePopupWidget() could still
      // return this one.
      ASSERT_TRUE(WaitUntil([&] { return !m.menu->isVisible(); }));
      EXPECT_EQ(m.item->isChecked(), expected) << m.caption;
    }
  }

  std::vector<const QWidget*> elsewhere = {f.header().linkCell, f.header().cells[2],
                                           f.header().cells[9], f.header().frame};
  // The first and the last row stand for all ten.
  for (int r : {0, 9})
    for (const QWidget* w :
         {(const QWidget*)f.row(r).linkBox(), (const QWidget*)f.row(r).syncBox(),
          (const QWidget*)f.row(r).addressEdit(), (const QWidget*)f.row(r).typeCell(),
          (const QWidget*)f.row(r).nameEdit(), (const QWidget*)f.row(r).channel1Button(),
          (const QWidget*)f.row(r).modeButton(), (const QWidget*)f.row(r).fan()})
      elsewhere.push_back(w);
  for (const QWidget* w : elsewhere) {
    EXPECT_EQ(RightClick(f, w), nullptr) << qPrintable(w->objectName());
    // After a failed check a popup would stay open, catch the next click and be blamed on the next
    // widget.
    CloseMenus();
  }
}

// The two header options from the keyboard, wherever the focus is; the menus show
// the shortcuts beside their items.
TEST_F(WindowTest, ShortcutsToggleTheTwoHeaderOptions) {
  MainWindow& f = MakeWindow();
  f.show();
  // Shortcuts and keyboard focus need the active window; being exposed is not enough here.
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  // The portable form is the same on every platform and in every language, unlike the native one.
  EXPECT_EQ(f.feedbackOption()->shortcut().toString(QKeySequence::PortableText), "Ctrl+Shift+F");
  EXPECT_EQ(f.soundOption()->shortcut().toString(QKeySequence::PortableText), "Ctrl+Shift+S");
  f.row(3).nameEdit()->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return f.row(3).nameEdit()->hasFocus(); }));
  for (bool expected : {true, false}) {
    QTest::keyClick(f.row(3).nameEdit(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.feedbackOption()->isChecked(), expected);
    QTest::keyClick(f.row(3).nameEdit(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.soundOption()->isChecked(), expected);
  }
  // The key presses were taken as shortcuts and left no letters in the focused field.
  EXPECT_TRUE(f.row(3).nameEdit()->text().isEmpty());
}

TEST_F(WindowTest, FocusStartsOnTheLinkHeaderAndTabGoesThroughTheRows) {
  MainWindow& f = MakeWindow();
  QWidget* linkHeader = f.header().linkCell;
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  // The window's focusWidget() names the child that holds or would get the focus, so this works
  // even if the window is not active.
  ASSERT_TRUE(WaitUntil([&] { return f.focusWidget() == linkHeader; }));

  // Row 0 linked (channel buttons on), row 2 showing a device with a mode button.
  DeviceLinkTestPeer::linked(f.row(0).link());
  DeviceLinkTestPeer::linked(f.row(2).link());
  // A status reply of type 125 is what turns on the mode button of row 2; being linked gives row 0
  // only its two channel buttons.
  DeviceLinkTestPeer::status(f.row(2).link(), MakeReply({.type = 125}).data());

  std::vector<QWidget*> expected;
  for (int r = 0; r < RowCount; ++r) {
    expected.insert(expected.end(), {f.row(r).linkBox(), f.row(r).syncBox(), f.row(r).addressEdit(),
                                     f.row(r).nameEdit()});
    for (QWidget* b : {f.row(r).channel1Button(), f.row(r).channel2Button(), f.row(r).modeButton()})
      if (b->isEnabled())
        expected.push_back(b);
  }
  // The list is built from the buttons' own enabled state, so its length is pinned separately:
  // four fields in each of ten rows, two buttons in row 0 and three in row 2. Without this, a
  // button that failed to turn on would just drop out of the expected order.
  ASSERT_EQ(expected.size(), 40u + 2 + 3);
  for (size_t i = 0; i < expected.size(); ++i) {
    // Each Tab goes to the widget focused at that moment. A wrong step ends the test, since all
    // later steps would be shifted too.
    QTest::keyClick(f.focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(f.focusWidget(), expected[i])
        << "step " << i << ": " << qPrintable(f.focusWidget()->objectName()) << " instead of "
        << qPrintable(expected[i]->objectName());
  }
}

TEST(NameEdit, EntersTheNameOnEveryRealReleaseOfEnter) {
  // This test does not use the window fixture, and a widget cannot be built before the application
  // object exists.
  EnsureGuiApp();
  NameEdit edit;
  QSignalSpy entered(&edit, &NameEdit::nameEntered);
  QTest::keyClick(&edit, Qt::Key_A);
  QTest::keyClick(&edit, Qt::Key_Return, Qt::ShiftModifier);
  // A held key: the auto-repeat release in between is not reported.
  QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Enter, Qt::NoModifier, QString(), true);
  QCoreApplication::sendEvent(&edit, &repeat);
  // The auto-repeat flag defaults to false, so this counts as the real end of the held key, here
  // with the modifier of the numeric keypad.
  QKeyEvent last(QEvent::KeyRelease, Qt::Key_Enter, Qt::KeypadModifier);
  QCoreApplication::sendEvent(&edit, &last);
  // Neither A nor the modifier's own release enters the name.
  QStringList seen;
  for (const QList<QVariant>& args : entered)
    seen << args.at(0).toString();
  // Three releases of Enter or Return were sent and two are reported, each with the field's text
  // at that time; entering the name does not clear the field.
  EXPECT_EQ(seen, QStringList({QStringLiteral("a"), QStringLiteral("a")}));
  EXPECT_EQ(edit.text(), QStringLiteral("a"));
}

}  // namespace
