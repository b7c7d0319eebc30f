// The window as built: geometry, names, captions, initial state, header menus,
// keyboard focus after start and tab order.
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

#include "BevelPanel.h"
#include "NameEdit.h"
#include "Replies.h"
#include "RowDisplay.h"
#include "Shape.h"

namespace {

using WindowTest = PanelFixture;

QString U(const char* text) { return QString::fromUtf8(text); }

QRect InWindow(const QWidget& form, const QWidget* w) {
  return QRect(w->mapTo(&form, QPoint(0, 0)), w->size());
}

TEST_F(WindowTest, ControlsStandWhereTheyWereDesigned) {
  MainWindow& f = MakeForm();
  EXPECT_EQ(f.size(), QSize(825, 339));  // 815 x 329 frame with a 5 pixel margin
  const struct {
    const char* name;
    QRect rect;
  } cases[] = {
      {"PanelFrame", {5, 5, 815, 329}}, {"Panel21", {7, 7, 41, 25}},
      {"Panel4", {48, 7, 40, 25}},      {"Panel3", {88, 7, 104, 25}},
      {"Panel9", {192, 7, 64, 25}},     {"Panel10", {256, 7, 126, 25}},
      {"Panel8", {382, 7, 202, 25}},    {"Panel6", {584, 7, 56, 25}},
      {"Panel7", {640, 7, 56, 25}},     {"Panel18", {696, 7, 32, 25}},
      {"Panel2", {728, 7, 45, 25}},     {"Panel5", {773, 7, 45, 25}},
      {"PB0", {7, 32, 811, 30}},        {"PB9", {7, 302, 811, 30}},
      {"CBoxCon0", {22, 40, 13, 14}},   {"CBoxEm3", {63, 130, 13, 14}},
      {"EditIP5", {92, 186, 95, 21}},   {"PanelT9", {192, 302, 64, 30}},
      {"EditN2", {260, 96, 117, 21}},   {"Btn10", {393, 38, 55, 20}},
      {"Btn27", {457, 248, 55, 20}},    {"BtnA4", {534, 158, 42, 19}},
      {"S16", {607, 222, 12, 12}},      {"S28", {663, 282, 12, 12}},
      {"G1", {707, 72, 11, 11}},        {"P13", {736, 132, 11, 11}},
      {"P20", {753, 42, 11, 11}},       {"R7", {781, 252, 11, 11}},
      {"T9", {798, 312, 11, 11}},
  };
  for (const auto& c : cases) {
    const QWidget* w = f.findChild<QWidget*>(QString::fromLatin1(c.name));
    ASSERT_NE(w, nullptr) << c.name;
    EXPECT_EQ(InWindow(f, w), c.rect) << c.name;
  }
  // Every strip is cut into the eleven cells of the header, each with a bevel.
  const int widths[] = {41, 40, 104, 64, 126, 202, 56, 56, 32, 45, 45};
  for (int r = 0; r < RowCount; ++r) {
    QList<BevelPanel*> cells =
        f.row(r).strip()->findChildren<BevelPanel*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(cells.size(), 11) << r;
    std::sort(cells.begin(), cells.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    int x = 0;
    for (int c = 0; c < 11; ++c) {
      EXPECT_EQ(cells[c]->geometry(), QRect(x, 0, widths[c], 30)) << r << "/" << c;
      EXPECT_TRUE(cells[c]->isBeveled());
      x += widths[c];
    }
    EXPECT_FALSE(f.row(r).strip()->isBeveled());
  }
}

TEST_F(WindowTest, CaptionTitleBarAndFonts) {
  MainWindow& f = MakeForm();
  EXPECT_EQ(f.windowTitle(), U("QSW 2x1 (v1.52)"));
  const Qt::WindowFlags flags = f.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(f.minimumSize(), f.maximumSize());

  const char* captions[][2] = {
      {"Panel21", "Связь"}, {"Panel4", "Синхр"}, {"Panel3", "IP адрес"}, {"Panel9", "Тип"},
      {"Panel10", "Имя"},   {"Panel8", "Канал"}, {"Panel6", "Сигнал 1"}, {"Panel7", "Сигнал 2"},
      {"Panel18", "GPI"},   {"Panel2", "БП1/2"}, {"Panel5", "Об/Т°"},
  };
  for (const auto& c : captions)
    EXPECT_EQ(f.findChild<BevelPanel*>(c[0])->caption(), U(c[1])) << c[0];

  EXPECT_EQ(f.font().pixelSize(), 11);
  for (int r = 0; r < RowCount; ++r) {
    EXPECT_TRUE(f.row(r).nameEdit()->font().bold());
    EXPECT_FALSE(f.row(r).addressEdit()->font().bold());
    EXPECT_EQ(f.row(r).nameEdit()->font().pixelSize(), 11);
    EXPECT_EQ(f.row(r).nameEdit()->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(f.row(r).addressEdit()->contextMenuPolicy(), Qt::NoContextMenu);
  }
}

TEST_F(WindowTest, StartsWithoutSettingsFileAsTenEmptyRows) {
  MainWindow& f = MakeForm();
  EXPECT_EQ(f.pos(), QPoint(100, 100));
  EXPECT_FALSE(f.feedbackOption()->isChecked());
  EXPECT_FALSE(f.soundOption()->isChecked());
  const QColor face = f.palette().color(QPalette::Button);
  EXPECT_EQ(f.buttonFace(), face);
  for (int r = 0; r < RowCount; ++r) {
    EXPECT_FALSE(f.row(r).linkBox()->isChecked());
    EXPECT_FALSE(f.row(r).syncBox()->isChecked());
    EXPECT_TRUE(f.row(r).linkBox()->text().isEmpty());
    EXPECT_TRUE(f.row(r).addressEdit()->text().isEmpty());
    EXPECT_TRUE(f.row(r).nameEdit()->text().isEmpty());
    EXPECT_TRUE(f.row(r).typeCell()->caption().isEmpty());
    EXPECT_EQ(f.row(r).channel1Button()->text(), U("Канал 1"));
    EXPECT_EQ(f.row(r).channel2Button()->text(), U("Канал 2"));
    EXPECT_TRUE(f.row(r).modeButton()->text().isEmpty());
    for (const QPushButton* b :
         {f.row(r).channel1Button(), f.row(r).channel2Button(), f.row(r).modeButton()}) {
      EXPECT_FALSE(b->isEnabled());
      EXPECT_EQ(b->palette().color(QPalette::Button), face);
    }
  }
  const QList<Shape*> shapes = f.findChildren<Shape*>();
  EXPECT_EQ(shapes.size(), 70);
  for (const Shape* s : shapes)
    EXPECT_EQ(s->fillColor(), face) << qPrintable(s->objectName());
  EXPECT_EQ(f.row(0).signal1()->kind(), Shape::Kind::RoundSquare);
  EXPECT_EQ(f.row(0).gpi()->kind(), Shape::Kind::Circle);
}

// Right clicks through the window system, as the operator gives them.
class WindowMenuTest : public WindowTest {
protected:
  QWidget* RightClick(MainWindow& f, const QWidget* target) {
    const QPoint at = target->mapTo(&f, target->rect().center());
    QTest::mouseClick(f.windowHandle(), Qt::RightButton, {}, at);
    QCoreApplication::processEvents();
    return QApplication::activePopupWidget();
  }
  void CloseMenus() {
    while (QWidget* popup = QApplication::activePopupWidget())
      popup->close();
  }
};

TEST_F(WindowMenuTest, RightClickOpensAMenuOnlyOnTheTwoHeaderCells) {
  MainWindow& f = MakeForm();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));

  const struct {
    const char* cell;
    QMenu* menu;
    QAction* item;
    const char* caption;
  } menus[] = {
      {"Panel4", f.feedbackMenu(), f.feedbackOption(), "Обратная связь"},
      {"Panel5", f.soundMenu(), f.soundOption(), "Звуковая сигнализация"},
  };
  for (const auto& m : menus) {
    EXPECT_EQ(m.menu->actions().size(), 1);
    EXPECT_EQ(m.item->text(), U(m.caption));
    EXPECT_TRUE(m.item->isCheckable());
    for (bool expected : {true, false}) {
      QWidget* popup = RightClick(f, f.findChild<QWidget*>(m.cell));
      ASSERT_EQ(popup, m.menu) << m.cell;
      QTest::mouseClick(m.menu, Qt::LeftButton, {}, m.menu->actionGeometry(m.item).center());
      ASSERT_TRUE(WaitUntil([&] { return !m.menu->isVisible(); }));
      EXPECT_EQ(m.item->isChecked(), expected) << m.cell;
    }
  }

  std::vector<const QWidget*> elsewhere = {
      f.findChild<QWidget*>("Panel21"), f.findChild<QWidget*>("Panel3"),
      f.findChild<QWidget*>("Panel2"), f.findChild<QWidget*>("PanelFrame")};
  for (int r : {0, 9})
    for (const QWidget* w :
         {(const QWidget*)f.row(r).linkBox(), (const QWidget*)f.row(r).syncBox(),
          (const QWidget*)f.row(r).addressEdit(), (const QWidget*)f.row(r).typeCell(),
          (const QWidget*)f.row(r).nameEdit(), (const QWidget*)f.row(r).channel1Button(),
          (const QWidget*)f.row(r).modeButton(), (const QWidget*)f.row(r).fan()})
      elsewhere.push_back(w);
  for (const QWidget* w : elsewhere) {
    EXPECT_EQ(RightClick(f, w), nullptr) << qPrintable(w->objectName());
    CloseMenus();
  }
}

// The two header options from the keyboard, wherever the focus is; the menus show
// the shortcuts beside their items.
TEST_F(WindowTest, ShortcutsToggleTheTwoHeaderOptions) {
  MainWindow& f = MakeForm();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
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
  EXPECT_TRUE(f.row(3).nameEdit()->text().isEmpty());
}

TEST_F(WindowTest, FocusStartsOnTheLinkHeaderAndTabGoesThroughTheRows) {
  MainWindow& f = MakeForm();
  QWidget* linkHeader = f.findChild<QWidget*>("Panel21");
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  ASSERT_TRUE(WaitUntil([&] { return f.focusWidget() == linkHeader; }));

  // Row 0 linked (channel buttons on), row 2 showing a device with a mode button.
  f.row(0).link().deliverConnected(true);
  f.row(2).link().deliverConnected(true);
  f.row(2).link().deliverStatus(MakeReply({.type = 125}).data());

  std::vector<QWidget*> expected;
  for (int r = 0; r < RowCount; ++r) {
    expected.insert(expected.end(), {f.row(r).linkBox(), f.row(r).syncBox(), f.row(r).addressEdit(),
                                     f.row(r).nameEdit()});
    for (QWidget* b : {f.row(r).channel1Button(), f.row(r).channel2Button(), f.row(r).modeButton()})
      if (b->isEnabled())
        expected.push_back(b);
  }
  ASSERT_EQ(expected.size(), 40u + 2 + 3);
  for (size_t i = 0; i < expected.size(); ++i) {
    QTest::keyClick(f.focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(f.focusWidget(), expected[i])
        << "step " << i << ": " << qPrintable(f.focusWidget()->objectName()) << " instead of "
        << qPrintable(expected[i]->objectName());
  }
}

TEST(NameEdit, ReportsEveryRealKeyRelease) {
  EnsureGuiApp();
  NameEdit edit;
  QSignalSpy released(&edit, &NameEdit::keyReleased);
  QTest::keyClick(&edit, Qt::Key_A);
  QTest::keyClick(&edit, Qt::Key_Return, Qt::ShiftModifier);
  // A held key: the auto-repeat release in between is not reported.
  QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Enter, Qt::NoModifier, QString(), true);
  QCoreApplication::sendEvent(&edit, &repeat);
  QKeyEvent last(QEvent::KeyRelease, Qt::Key_Enter, Qt::KeypadModifier);
  QCoreApplication::sendEvent(&edit, &last);
  std::vector<int> seen;
  for (const QList<QVariant>& args : released)
    seen.push_back(args.at(0).toInt());
  const std::vector<int> expected = {Qt::Key_A, Qt::Key_Return,
                                     Qt::Key_Shift,  // the modifier's own release
                                     Qt::Key_Enter};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(edit.text(), QStringLiteral("a"));
}

}  // namespace
