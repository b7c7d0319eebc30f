// The shelve and out-of-service dialogs driven as a screen reader user or an
// automated test would: every control found by its accessible name, the reason
// typed or pasted, Return to confirm. Each refused input keeps the dialog open
// with its message; each taken one closes it with exactly what was entered.
#include <QCheckBox>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "panel/alarm/OutOfServiceDialog.h"
#include "panel/alarm/ShelveDialog.h"
#include "tests/support/Utf8.h"
#include "PanelTestSupport.h"
#include "KeyTyping.h"

namespace {

enum class Entry { Typed, Pasted };

// Puts text into the edit as the operator would: typed key by key, or pasted.
void Enter(QLineEdit* edit, const QString& text, Entry how) {
  edit->setFocus();
  if (how == Entry::Typed) {
    Type(edit, text);
  } else {
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  }
}

// Alt and a Cyrillic letter, a mnemonic, pressed where the focus is.
void PressAlt(const QString& letter) {
  QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key(letter.front().unicode()),
                      letter, Qt::AltModifier);
}

QString Repeat(const char* piece, int times) { return utf8(piece).repeated(times); }

void ShowAndWait(QWidget& dialog) {
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

class HoldDialogsTest : public ::testing::Test {
protected:
  void SetUp() override { EnsureGuiApp(); }
};

TEST_F(HoldDialogsTest, ShelveTakesOrRefusesEachInput) {
  const std::optional<int> untilNormal;
  const struct {
    const char* what;
    const char* duration;
    QString reason;
    Entry how;
    int maxHours;
    std::optional<ShelveChoice> taken;  // none: refused with the message
    const char* message;
  } cases[] = {
      {"empty reason", "15 мин", QString(), Entry::Typed, 8, {}, "Укажите причину."},
      {"blank reason", "1 ч", utf8("   \t  "), Entry::Pasted, 8, {}, "Укажите причину."},
      {"201 characters",
       "1 ч",
       Repeat("x", 201),
       Entry::Pasted,
       8,
       {},
       "Причина длиннее 200 знаков."},
      {"200 Cyrillic letters, typed", "1 ч", Repeat("ж", 200), Entry::Typed, 8,
       ShelveChoice{60, Repeat("ж", 200)}, ""},
      {"200 characters once trimmed", "15 мин", utf8("  ") + Repeat("ю", 200) + utf8("  "),
       Entry::Pasted, 8, ShelveChoice{15, Repeat("ю", 200)}, ""},
      // Letters beyond the 16-bit range take two units each but count once.
      {"200 letters outside 16 bits", "15 мин", Repeat("𝔸", 200), Entry::Pasted, 8,
       ShelveChoice{15, Repeat("𝔸", 200)}, ""},
      {"201 letters outside 16 bits",
       "15 мин",
       Repeat("𝔸", 201),
       Entry::Pasted,
       8,
       {},
       "Причина длиннее 200 знаков."},
      {"8 h over a maximum of 4 h",
       "8 ч",
       utf8("Ремонт"),
       Entry::Typed,
       4,
       {},
       "Дольше 4 ч откладывать нельзя."},
      {"4 h over a maximum of 1 h",
       "4 ч",
       utf8("Ремонт"),
       Entry::Typed,
       1,
       {},
       "Дольше 1 ч откладывать нельзя."},
      {"8 h at the default maximum", "8 ч", utf8("Замена вентилятора"), Entry::Typed, 8,
       ShelveChoice{8 * 60, utf8("Замена вентилятора")}, ""},
      {"until normal has no length", "до нормы", utf8("Датчик"), Entry::Typed, 1,
       ShelveChoice{untilNormal, utf8("Датчик")}, ""},
      {"the duration is checked before the reason",
       "8 ч",
       QString(),
       Entry::Typed,
       4,
       {},
       "Дольше 4 ч откладывать нельзя."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ShelveDialog dialog(c.maxHours);
    ShowAndWait(dialog);
    EXPECT_EQ(dialog.windowTitle(), utf8("Отложить аварию"));
    QRadioButton* duration = ByAccessibleName<QRadioButton>(dialog, c.duration);
    QLineEdit* reason = ByAccessibleName<QLineEdit>(dialog, "Причина");
    ASSERT_TRUE(duration && reason);
    QTest::mouseClick(duration, Qt::LeftButton);
    ASSERT_TRUE(duration->isChecked());
    Enter(reason, c.reason, c.how);
    QTest::keyClick(reason, Qt::Key_Return);

    EXPECT_EQ(dialog.choice(), c.taken);
    if (c.taken) {
      EXPECT_FALSE(dialog.isVisible());
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_TRUE(dialog.message().isEmpty());
    } else {
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(dialog.message(), utf8(c.message));
      QLabel* line = ByAccessibleName<QLabel>(dialog, "Сообщение");
      ASSERT_NE(line, nullptr);
      EXPECT_TRUE(line->isVisible());
      EXPECT_EQ(line->text(), utf8(c.message));
    }
  }
}

// Every control that takes the focus has a name (a spin box's own edit is part
// of the spin box, which screen readers see as one control).
void ExpectEveryControlNamed(QWidget& dialog) {
  for (QWidget* w : dialog.findChildren<QWidget*>()) {
    const bool partOfSpinBox = qobject_cast<QAbstractSpinBox*>(w->parentWidget()) != nullptr;
    if (w->focusPolicy() != Qt::NoFocus && !w->isWindow() && !partOfSpinBox) {
      EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
    }
  }
}

// Every duration is offered, in order, whatever the maximum; in both dialogs
// each control has a name.
TEST_F(HoldDialogsTest, EveryDurationIsOfferedAndEveryControlNamed) {
  ShelveDialog dialog(1);
  QStringList offered;
  for (QRadioButton* b : dialog.findChildren<QRadioButton*>()) {
    offered << b->text();
    EXPECT_EQ(b->accessibleName(), b->text());
  }
  EXPECT_EQ(offered,
            QStringList({utf8("15 мин"), utf8("1 ч"), utf8("4 ч"), utf8("8 ч"), utf8("до нормы")}));
  ExpectEveryControlNamed(dialog);
  OutOfServiceDialog outOfService(utf8("Строка 3, 10.0.0.5"));
  EXPECT_EQ(outOfService.windowTitle(), utf8("Вывести из работы"));
  ExpectEveryControlNamed(outOfService);
}

// From the keyboard alone: the arrows choose the duration, Tab reaches the
// reason, a refused duration keeps the focus on the durations and the dialog
// open, and the next Return takes the corrected choice.
TEST_F(HoldDialogsTest, ShelveFromTheKeyboardAlone) {
  ShelveDialog dialog(4);
  ShowAndWait(dialog);
  ASSERT_EQ(QApplication::focusWidget(), ByAccessibleName<QRadioButton>(dialog, "15 мин"));
  for (int i = 0; i < 3; ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
  EXPECT_TRUE(ByAccessibleName<QRadioButton>(dialog, "8 ч")->isChecked());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), ByAccessibleName<QLineEdit>(dialog, "Причина"));
  Type(QApplication::focusWidget(), utf8("Замена вентилятора"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.message(), utf8("Дольше 4 ч откладывать нельзя."));
  EXPECT_EQ(QApplication::focusWidget(), ByAccessibleName<QRadioButton>(dialog, "8 ч"));

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
  EXPECT_TRUE(ByAccessibleName<QRadioButton>(dialog, "4 ч")->isChecked());
  // Alt+П, the reason's label's mnemonic, reaches the reason from anywhere.
  PressAlt(utf8("П"));
  EXPECT_EQ(QApplication::focusWidget(), ByAccessibleName<QLineEdit>(dialog, "Причина"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.choice(), (ShelveChoice{4 * 60, utf8("Замена вентилятора")}));

  ShelveDialog cancelled(8);
  ShowAndWait(cancelled);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  Type(QApplication::focusWidget(), utf8("Ремонт"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(cancelled.isVisible());
  EXPECT_EQ(cancelled.result(), QDialog::Rejected);
  EXPECT_EQ(cancelled.choice(), std::nullopt);
}

// The modal entry points answer with what the operator confirmed, or nothing.
TEST_F(HoldDialogsTest, AskAnswersWithTheConfirmedChoice) {
  auto whenShown = [](std::function<void(QWidget&)> act) {
    QTimer::singleShot(0, qApp, [act] {
      ASSERT_TRUE(WaitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
      act(*QApplication::activeModalWidget());
    });
  };
  whenShown([](QWidget& dialog) {
    QTest::mouseClick(ByAccessibleName<QRadioButton>(dialog, "до нормы"), Qt::LeftButton);
    QLineEdit* reason = ByAccessibleName<QLineEdit>(dialog, "Причина");
    Type(reason, utf8("Датчик"));
    QTest::keyClick(reason, Qt::Key_Return);
  });
  EXPECT_EQ(ShelveDialog::ask(nullptr, 8), (ShelveChoice{std::nullopt, utf8("Датчик")}));

  whenShown([](QWidget& dialog) {
    QLineEdit* reason = ByAccessibleName<QLineEdit>(dialog, "Причина");
    Type(reason, utf8("Ремонт"));
    QTest::mouseClick(ByAccessibleName<QPushButton>(dialog, "Отмена"), Qt::LeftButton);
  });
  EXPECT_EQ(ShelveDialog::ask(nullptr, 8), std::nullopt);

  whenShown([](QWidget& dialog) {
    QLineEdit* reason = ByAccessibleName<QLineEdit>(dialog, "Причина");
    Type(reason, utf8("Замена блока питания"));
    QTest::mouseClick(ByAccessibleName<QPushButton>(dialog, "Вывести из работы"), Qt::LeftButton);
  });
  EXPECT_EQ(OutOfServiceDialog::ask(nullptr, utf8("Строка 3, 10.0.0.5")),
            (OutOfServiceChoice{utf8("Замена блока питания"), std::nullopt}));
}

TEST_F(HoldDialogsTest, OutOfServiceTakesOrRefusesEachInput) {
  const QDateTime now = QDateTime::currentDateTime();
  const QDateTime tomorrow = now.addDays(1);
  // On the minute, as the edit shows it.
  const QDateTime tomorrowShown(tomorrow.date(),
                                QTime(tomorrow.time().hour(), tomorrow.time().minute()));
  const struct {
    const char* what;
    QString reason;
    Entry how;
    std::optional<QDateTime> end;  // ticked with this end
    std::optional<OutOfServiceChoice> taken;
    const char* message;
  } cases[] = {
      {"empty reason", QString(), Entry::Typed, {}, {}, "Укажите причину."},
      {"blank reason", utf8("    "), Entry::Typed, {}, {}, "Укажите причину."},
      {"201 characters", Repeat("я", 201), Entry::Pasted, {}, {}, "Причина длиннее 200 знаков."},
      {"200 Cyrillic letters, no end",
       Repeat("я", 200),
       Entry::Typed,
       {},
       OutOfServiceChoice{Repeat("я", 200), {}},
       ""},
      {"an end in the past",
       utf8("Ремонт"),
       Entry::Typed,
       now.addSecs(-120),
       {},
       "Время окончания уже прошло."},
      {"an end ahead", utf8(" Ремонт "), Entry::Typed, tomorrowShown,
       OutOfServiceChoice{utf8("Ремонт"), tomorrowShown}, ""},
      {"a blank reason with an end ahead",
       utf8(" "),
       Entry::Typed,
       tomorrowShown,
       {},
       "Укажите причину."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OutOfServiceDialog dialog(utf8("Строка 3, 10.0.0.5"));
    ShowAndWait(dialog);
    QLineEdit* reason = ByAccessibleName<QLineEdit>(dialog, "Причина");
    QCheckBox* hasEnd = ByAccessibleName<QCheckBox>(dialog, "Окончание задано");
    QDateTimeEdit* end = ByAccessibleName<QDateTimeEdit>(dialog, "Окончание");
    ASSERT_TRUE(reason && hasEnd && end);
    EXPECT_FALSE(end->isEnabled());
    if (c.end) {
      QTest::mouseClick(hasEnd, Qt::LeftButton);
      ASSERT_TRUE(end->isEnabled());
      end->setDateTime(*c.end);
    }
    Enter(reason, c.reason, c.how);
    QTest::keyClick(reason, Qt::Key_Return);

    EXPECT_EQ(dialog.choice(), c.taken);
    EXPECT_EQ(dialog.isVisible(), !c.taken);
    EXPECT_EQ(dialog.message(), utf8(c.message));
  }
}

// An end set and then unticked does not count, even one already past.
TEST_F(HoldDialogsTest, AnUntickedEndDoesNotCount) {
  OutOfServiceDialog dialog(utf8("Строка 1"));
  ShowAndWait(dialog);
  QCheckBox* hasEnd = ByAccessibleName<QCheckBox>(dialog, "Окончание задано");
  QTest::mouseClick(hasEnd, Qt::LeftButton);
  ByAccessibleName<QDateTimeEdit>(dialog, "Окончание")
      ->setDateTime(QDateTime::currentDateTime().addDays(-1));
  QTest::mouseClick(hasEnd, Qt::LeftButton);
  QLineEdit* reason = ByAccessibleName<QLineEdit>(dialog, "Причина");
  Type(reason, utf8("Ремонт"));
  QTest::keyClick(reason, Qt::Key_Return);
  EXPECT_EQ(dialog.choice(), (OutOfServiceChoice{utf8("Ремонт"), std::nullopt}));
}

// From the keyboard alone: the reason has the focus, Tab reaches the end's box,
// Space ticks it, Tab reaches the end, the arrows move its year on, Return confirms.
TEST_F(HoldDialogsTest, OutOfServiceFromTheKeyboardAlone) {
  OutOfServiceDialog dialog(utf8("Строка 3, 10.0.0.5"));
  ShowAndWait(dialog);
  QDateTimeEdit* end = ByAccessibleName<QDateTimeEdit>(dialog, "Окончание");
  const QDateTime proposed = end->dateTime();
  EXPECT_GT(proposed, QDateTime::currentDateTime());
  ASSERT_EQ(QApplication::focusWidget(), ByAccessibleName<QLineEdit>(dialog, "Причина"));
  Type(QApplication::focusWidget(), utf8("Замена платы"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), ByAccessibleName<QCheckBox>(dialog, "Окончание задано"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  ASSERT_TRUE(end->isEnabled());
  // Alt+О, the box's mnemonic, unticks it and ticks it again (a button pressed
  // by its mnemonic shows itself pressed for a moment first).
  QCheckBox* hasEnd = ByAccessibleName<QCheckBox>(dialog, "Окончание задано");
  PressAlt(utf8("О"));
  EXPECT_TRUE(WaitUntil([&] { return !hasEnd->isChecked(); }));
  PressAlt(utf8("О"));
  EXPECT_TRUE(WaitUntil([&] { return hasEnd->isChecked(); }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), end);
  // Into the year (a year on is always a valid date), and one year on.
  QTest::keyClick(end, Qt::Key_Home);
  for (int i = 0; i < 7; ++i)
    QTest::keyClick(end, Qt::Key_Right);
  QTest::keyClick(end, Qt::Key_Up);
  QTest::keyClick(end, Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  ASSERT_TRUE(dialog.choice());
  EXPECT_EQ(dialog.choice()->reason, utf8("Замена платы"));
  ASSERT_TRUE(dialog.choice()->end);
  EXPECT_EQ(dialog.choice()->end->date(), proposed.date().addYears(1));
  EXPECT_EQ(dialog.choice()->end->time(), proposed.time());

  OutOfServiceDialog cancelled(utf8("Строка 3"));
  ShowAndWait(cancelled);
  Type(QApplication::focusWidget(), utf8("Ремонт"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(cancelled.isVisible());
  EXPECT_EQ(cancelled.choice(), std::nullopt);
}

}  // namespace
