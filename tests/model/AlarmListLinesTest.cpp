// The alarm list's lines of held alarms: a shelf's end with the time it has left
// (whole minutes, rounded up, so a shelf never reads "ещё 0 мин" while it lasts),
// "до нормы", and one line per row out of service after the alarms, none of its
// alarms listed.
#include <gtest/gtest.h>

#include "model/AlarmListLines.h"
#include "tests/support/Utf8.h"

namespace {

using C = AlarmCondition;

const QDateTime T0 = QDateTime::fromMSecsSinceEpoch(1797400800000);

ConditionSet Only(C c) {
  ConditionSet set{};
  set[size_t(c)] = true;
  return set;
}

// "row|alarm|state|until|reason".
QStringList Lines(const AlarmBook& book, const QDateTime& now) {
  QStringList out;
  for (const AlarmListLine& l : alarmListLines(book, {}, {}, now))
    out << QStringList{QString::number(l.row + 1), l.alarm, l.state, l.until, l.reason}.join('|');
  return out;
}

TEST(AlarmListLinesTest, HeldAlarmsShowTheirEndsAndReasons) {
  struct Case {
    const char* name;
    int64_t leftMs;  // the shelf's end from now
    const char* left;
  };
  const Case cases[] = {
      {"a minute and a bit", 61 * 1000, "2 мин"},
      {"just under an hour", 59 * 60 * 1000 + 1, "1 ч 00 мин"},
      {"an hour and five", 65 * 60 * 1000, "1 ч 05 мин"},
      {"a last millisecond", 1, "1 мин"},
      {"ended this instant", 0, "0 мин"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AlarmBook book;
    book.update(2, Only(C::Fan), T0);
    const QDateTime until = T0.addSecs(3600);
    book.shelve([](const AlarmRecord&) { return true; }, T0, until, utf8("ремонт"), "ivan");
    EXPECT_EQ(Lines(book, until.addMSecs(-c.leftMs)),
              QStringList({utf8("3|Вентилятор|отложена, авария|%1, ещё %2|ремонт")
                               .arg(until.toString(QStringLiteral("HH:mm")), utf8(c.left))}));
  }

  AlarmBook book;
  book.update(0, Only(C::Signal2), T0);
  book.update(4, Only(C::Fan), T0.addSecs(1));
  book.shelve([](const AlarmRecord& r) { return r.row == 4; }, T0, QDateTime(), utf8("датчик"),
              "ivan");
  book.update(4, ConditionSet{}, T0.addSecs(2), false);  // lost: the shelf stays
  book.update(7, Only(C::Temperature), T0);
  book.takeOutOfService(7, RowService{true, T0, T0.addSecs(7200), utf8("замена"), "ivan"});
  book.takeOutOfService(9, RowService{true, T0, QDateTime(), utf8("профилактика"), "ivan"});
  EXPECT_EQ(Lines(book, T0.addSecs(60)),
            QStringList({utf8("5|Вентилятор|отложена, норма|до нормы|датчик"),
                         utf8("1|Сигнал 2|авария, не квитирована||"),
                         utf8("8||выведена из работы|%1, ещё 1 ч 59 мин|замена")
                             .arg(T0.addSecs(7200).toString(QStringLiteral("dd.MM HH:mm"))),
                         utf8("10||выведена из работы||профилактика")}));
}

}  // namespace
