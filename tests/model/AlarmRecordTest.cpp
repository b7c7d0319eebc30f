// The alarm records as tables: the horn's re-arm rules (after each step of a
// case, whether an active horn alarm is left that is not acknowledged: the horn
// sounds on the next tick) and what the callers act on.
#include <gtest/gtest.h>

#include "model/AlarmRecord.h"

namespace {

using C = AlarmCondition;

struct Alarm {
  int row;
  C condition;
};
constexpr Alarm Fan0{0, C::Fan};
constexpr Alarm Temp0{0, C::Temperature};
constexpr Alarm Fan3{3, C::Fan};
constexpr Alarm Temp3{3, C::Temperature};

// The rows' active conditions, all rows at once.
void SetActive(AlarmBook& book, const std::vector<Alarm>& active, const QDateTime& now,
               qint64* nextId = nullptr) {
  for (int r = 0; r < RowCount; ++r) {
    ConditionSet set{};
    for (const Alarm& a : active)
      if (a.row == r)
        set[size_t(a.condition)] = true;
    for (const AlarmRecord& came : book.update(r, set, now).came)
      if (nextId)
        book.setJournalId(r, came.condition, (*nextId)++);
  }
}

struct Step {
  enum Kind { Active, AckAll, AckRow, AckIds } kind;
  std::vector<Alarm> active{};  // Active
  int row = 0;                  // AckRow
  QList<qint64> ids{};          // AckIds
  bool sounds = false;          // afterwards
};

Step active(std::vector<Alarm> alarms, bool sounds) {
  return {Step::Active, std::move(alarms), 0, {}, sounds};
}
Step ackAll(bool sounds) { return {Step::AckAll, {}, 0, {}, sounds}; }
Step ackRow(int row, bool sounds) { return {Step::AckRow, {}, row, {}, sounds}; }
Step ackIds(QList<qint64> ids, bool sounds) {
  return {Step::AckIds, {}, 0, std::move(ids), sounds};
}

TEST(AlarmRecordTest, AcknowledgedAlarmsAreSilentUntilANewAlarmComes) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"acknowledged stays silent while it lasts",
       {active({Fan0}, true), ackAll(false), active({Fan0}, false)}},
      {"another row re-arms", {active({Fan0}, true), ackAll(false), active({Fan0, Fan3}, true)}},
      {"the other bit re-arms", {active({Fan0}, true), ackAll(false), active({Fan0, Temp0}, true)}},
      {"cleared and back (or lost and found) re-arms",
       {active({Temp3}, true), ackAll(false), active({}, false), active({Temp3}, true)}},
      {"the other alarm clearing does not re-arm",
       {active({Fan0, Temp0}, true), ackAll(false), active({Temp0}, false)}},
      {"a row's acknowledgement leaves the other rows",
       {active({Fan0, Temp0, Fan3}, true), ackRow(0, true), ackRow(3, false)}},
      {"by journal entry: only the alarms of those entries",
       {active({Fan0, Temp3}, true), ackIds({2}, true), ackIds({1, 99}, false)}},
      {"nothing active: nothing acknowledged in advance",
       {active({}, false), ackAll(false), active({Fan0}, true)}},
      {"a lost signal or supply never sounds",
       {active({{0, C::Signal1}, {3, C::Power2}}, false), active({{0, C::Signal2}, Fan3}, true)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AlarmBook book;
    qint64 nextId = 1;
    int n = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(n++);
      const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000 + n);
      switch (step.kind) {
        case Step::Active:
          SetActive(book, step.active, now, &nextId);
          break;
        case Step::AckAll:
          book.acknowledgeAll(now, QStringLiteral("op"));
          break;
        case Step::AckRow:
          book.acknowledgeRow(step.row, now, QStringLiteral("op"));
          break;
        case Step::AckIds:
          book.acknowledgeEntries(step.ids, now, QStringLiteral("op"));
          break;
      }
      EXPECT_EQ(book.hornDue(), step.sounds);
    }
  }
}

// What the callers act on: the alarms that came and went, with their entries and
// acknowledgements, and each alarm acknowledged once, the signals' too.
TEST(AlarmRecordTest, ReportsChangesAndAcknowledgesEachAlarmOnce) {
  AlarmBook book;
  const QDateTime t1 = QDateTime::fromSecsSinceEpoch(1'800'000'000);
  const QDateTime t2 = t1.addSecs(5);
  ConditionSet row0{};
  row0[size_t(C::Fan)] = row0[size_t(C::Signal2)] = true;
  AlarmBook::Change c = book.update(0, row0, t1);
  ASSERT_EQ(c.came.size(), 2u);
  EXPECT_EQ(c.came[0].condition, C::Fan);
  EXPECT_EQ(c.came[1].condition, C::Signal2);
  EXPECT_TRUE(c.went.empty());
  book.setJournalId(0, C::Fan, 7);
  book.setJournalId(0, C::Signal2, 8);
  book.setJournalId(0, C::Temperature, 9);  // not active: no entry of its own
  EXPECT_EQ(book.record(0, C::Temperature).journalId, 0);
  EXPECT_TRUE(book.update(0, row0, t2).came.empty()) << "no change";

  const std::vector<AlarmRecord> acked = book.acknowledgeRow(0, t2, QStringLiteral("ivan"));
  ASSERT_EQ(acked.size(), 2u);
  EXPECT_EQ(acked[0].journalId, 7);
  EXPECT_EQ(acked[0].acknowledgedAt, t2);
  EXPECT_EQ(acked[0].acknowledgedBy, QStringLiteral("ivan"));
  EXPECT_EQ(acked[1].journalId, 8);
  EXPECT_TRUE(book.acknowledgeRow(0, t2.addSecs(1), QStringLiteral("ivan")).empty())
      << "already acknowledged";
  EXPECT_EQ(book.record(0, C::Fan).state, AlarmState::ActiveAcknowledged);
  EXPECT_EQ(book.record(0, C::Fan).since, t1);

  row0[size_t(C::Fan)] = false;
  c = book.update(0, row0, t2);
  ASSERT_EQ(c.went.size(), 1u);
  EXPECT_EQ(c.went[0].condition, C::Fan);
  EXPECT_EQ(c.went[0].journalId, 7);
  EXPECT_TRUE(c.went[0].acknowledged());
  EXPECT_FALSE(book.record(0, C::Fan).active());
  EXPECT_EQ(book.record(0, C::Fan).journalId, 0);
  EXPECT_FALSE(book.record(0, C::Fan).acknowledgedAt.isValid());
}

}  // namespace

namespace {

// An alarm that clears before anyone acknowledged it stays, silent, until the
// acknowledgement ends it (with the entry that told of it) or it comes again as a
// new alarm; one acknowledged before it clears is gone at once.
TEST(AlarmRecordTest, ReturnedToNormalUnacknowledgedWaitsForTheOperator) {
  AlarmBook book;
  const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1797400800000);
  qint64 id = 1;
  SetActive(book, {Fan0, Temp3}, t0, &id);
  book.acknowledgeRow(3, t0, QStringLiteral("ivan"));
  SetActive(book, {}, t0.addSecs(5));
  EXPECT_EQ(book.record(0, C::Fan).state, AlarmState::ReturnedUnacknowledged);
  EXPECT_EQ(book.record(0, C::Fan).since, t0);
  EXPECT_EQ(book.record(3, C::Temperature).state, AlarmState::Normal);
  EXPECT_FALSE(book.hornDue());  // it never sounds

  // Comes again: a new, sounding alarm.
  SetActive(book, {Fan0}, t0.addSecs(10), &id);
  EXPECT_EQ(book.record(0, C::Fan).state, AlarmState::ActiveUnacknowledged);
  EXPECT_EQ(book.record(0, C::Fan).since, t0.addSecs(10));
  EXPECT_TRUE(book.hornDue());
  SetActive(book, {}, t0.addSecs(15));

  const std::vector<AlarmRecord> done =
      book.acknowledgeEntries({book.record(0, C::Fan).journalId}, t0.addSecs(20), "ivan");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done.front().journalId, 3);
  EXPECT_EQ(book.record(0, C::Fan).state, AlarmState::Normal);
  EXPECT_TRUE(book.acknowledgeAll(t0.addSecs(25), "ivan").empty());
}

}  // namespace

// The stored names outlive the program's versions: a rename would orphan the
// holds a journal keeps, so the table is spelled out here.
TEST(AlarmRecordTest, ConditionsHaveStableStoredNamesAndPriorities) {
  struct Case {
    C condition;
    const char* key;
    AlarmPriority priority;
  };
  const Case cases[] = {
      {C::Fan, "fan", AlarmPriority::High},
      {C::Temperature, "temperature", AlarmPriority::High},
      {C::Signal1, "signal1", AlarmPriority::Medium},
      {C::Signal2, "signal2", AlarmPriority::Medium},
      {C::Power1, "power1", AlarmPriority::Medium},
      {C::Power2, "power2", AlarmPriority::Medium},
      {C::Link, "link", AlarmPriority::Medium},
  };
  ASSERT_EQ(std::size(cases), size_t(AlarmConditionCount));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(alarmConditionKey(c.condition), QLatin1String(c.key));
    EXPECT_EQ(alarmConditionFromKey(QLatin1String(c.key)), c.condition);
    EXPECT_EQ(alarmPriority(c.condition), c.priority);
    EXPECT_EQ(soundsHorn(c.condition), c.priority == AlarmPriority::High);
  }
  for (const char* unknown : {"", "Fan", "fan ", "signal", "link2"})
    EXPECT_EQ(alarmConditionFromKey(QLatin1String(unknown)), std::nullopt) << unknown;
}

namespace {

const QDateTime T0 = QDateTime::fromMSecsSinceEpoch(1797400800000);

bool isFan0(const AlarmRecord& r) { return r.row == 0 && r.condition == C::Fan; }

ConditionSet conditions(std::initializer_list<C> on) {
  ConditionSet set{};
  for (C c : on)
    set[size_t(c)] = true;
  return set;
}

// A shelf holds its alarm silent while its condition comes and goes; its end by
// time brings the alarm back unacknowledged (sounding) if the condition holds, the
// operator's return brings it back acknowledged, and either ends it if it does not.
TEST(AlarmRecordTest, ShelvesEndByTimeUnacknowledgedAndByTheOperatorAcknowledged) {
  struct Case {
    const char* name;
    bool holdsAtEnd;
    bool byOperator;
    AlarmState after;
    bool sounds;
  };
  const Case cases[] = {
      {"expires while active", true, false, AlarmState::ActiveUnacknowledged, true},
      {"expires after it cleared", false, false, AlarmState::Normal, false},
      {"returned while active", true, true, AlarmState::ActiveAcknowledged, false},
      {"returned after it cleared", false, true, AlarmState::Normal, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AlarmBook book;
    book.update(0, conditions({C::Fan}), T0);
    const QDateTime until = T0.addSecs(60);
    const auto shelved = book.shelve(isFan0, T0.addSecs(1), until, "ремонт", "ivan");
    ASSERT_EQ(shelved.size(), 1u);
    EXPECT_EQ(shelved[0].state, AlarmState::Shelved);
    EXPECT_EQ(shelved[0].shelveReason, "ремонт");
    EXPECT_FALSE(book.hornDue());
    EXPECT_TRUE(book.shelve(isFan0, T0, until, "again", "ivan").empty()) << "shelved once";
    EXPECT_TRUE(book.acknowledgeAll(T0, "ivan").empty()) << "a shelf is no acknowledgement";

    // The condition's changes while shelved are the device's, no alarm's.
    AlarmBook::Change off = book.update(0, conditions({}), T0.addSecs(10));
    EXPECT_TRUE(off.went.empty());
    EXPECT_EQ(off.heldWent.size(), 1u);
    AlarmBook::Change on = book.update(0, conditions({C::Fan}), T0.addSecs(20));
    EXPECT_TRUE(on.came.empty());
    EXPECT_EQ(on.heldCame.size(), 1u);
    if (!c.holdsAtEnd)
      book.update(0, conditions({}), T0.addSecs(30));
    EXPECT_EQ(book.record(0, C::Fan).state, AlarmState::Shelved);
    EXPECT_FALSE(book.hornDue());

    const QDateTime end = c.byOperator ? T0.addSecs(40) : until;
    EXPECT_TRUE(book.expire(until.addMSecs(-1)).empty()) << "not before its time";
    const AlarmBook::Release r =
        c.byOperator ? book.unshelve(isFan0, end, "petr") : book.expire(end);
    ASSERT_EQ(r.unshelved.size(), 1u);
    EXPECT_EQ(r.unshelved[0].state, AlarmState::Shelved);
    EXPECT_EQ(r.came.size(), c.after == AlarmState::Normal ? 0u : 1u);
    const AlarmRecord& fan = book.record(0, C::Fan);
    EXPECT_EQ(fan.state, c.after);
    EXPECT_EQ(book.hornDue(), c.sounds);
    EXPECT_FALSE(fan.shelvedAt.isValid());
    if (c.after == AlarmState::ActiveAcknowledged) {
      EXPECT_EQ(fan.acknowledgedBy, "petr");
      EXPECT_EQ(fan.acknowledgedAt, end);
    }
    EXPECT_FALSE(book.anyHeld());
  }
}

// "Until normal" ends when the device tells the condition cleared, not when the
// device is lost; it is offered only for a condition that holds.
TEST(AlarmRecordTest, ShelfUntilNormalEndsWhenTheDeviceSaysTheConditionCleared) {
  AlarmBook book;
  book.update(0, conditions({C::Fan, C::Signal1}), T0);
  book.update(0, conditions({C::Fan}), T0.addSecs(1));  // signal 1 returned, unacknowledged
  EXPECT_EQ(book.shelve([](const AlarmRecord&) { return true; }, T0.addSecs(2), QDateTime(),
                        "датчик", "ivan")
                .size(),
            1u)
      << "only the fan, whose condition holds";
  EXPECT_EQ(book.record(0, C::Signal1).state, AlarmState::ReturnedUnacknowledged);

  AlarmBook::Change lost = book.update(0, conditions({}), T0.addSecs(3), false);
  EXPECT_TRUE(lost.unshelved.empty());
  EXPECT_EQ(book.record(0, C::Fan).state, AlarmState::Shelved);
  EXPECT_TRUE(book.expire(T0.addDays(30)).empty()) << "no time runs out";

  book.update(0, conditions({C::Fan}), T0.addSecs(4));
  AlarmBook::Change cleared = book.update(0, conditions({}), T0.addSecs(5));
  ASSERT_EQ(cleared.unshelved.size(), 1u);
  EXPECT_EQ(cleared.heldWent.size(), 1u);
  EXPECT_EQ(book.record(0, C::Fan).state, AlarmState::Normal);
  EXPECT_TRUE(book.update(0, conditions({C::Fan}), T0.addSecs(6)).came.size() == 1u)
      << "a new alarm after the shelf";
  EXPECT_TRUE(book.hornDue());
}

// A row out of service holds all its alarms: silent, never first-out, no
// acknowledgement; its shelves end; back in service, the conditions that hold
// come as new unacknowledged alarms, by the operator or at the end time.
TEST(AlarmRecordTest, RowOutOfServiceHoldsItsAlarmsUntilItIsBack) {
  for (const bool byEndTime : {false, true}) {
    SCOPED_TRACE(byEndTime ? "end time" : "operator");
    AlarmBook book;
    book.update(0, conditions({C::Fan, C::Temperature}), T0);
    book.shelve([](const AlarmRecord& r) { return r.condition == C::Temperature; }, T0,
                T0.addSecs(3600), "ремонт", "ivan");
    RowService service{true, T0.addSecs(1), byEndTime ? T0.addSecs(100) : QDateTime(),
                       "профилактика", "ivan"};
    AlarmBook::Release ended;
    ASSERT_TRUE(book.takeOutOfService(0, service, &ended));
    EXPECT_FALSE(book.takeOutOfService(0, service)) << "once";
    ASSERT_EQ(ended.unshelved.size(), 1u);
    EXPECT_EQ(ended.unshelved[0].condition, C::Temperature);
    EXPECT_TRUE(book.isOutOfService(0));
    EXPECT_EQ(book.service(0).reason, "профилактика");
    for (const AlarmRecord& r : book.row(0))
      EXPECT_EQ(r.state, AlarmState::OutOfService);
    EXPECT_FALSE(book.hornDue());
    EXPECT_TRUE(book.acknowledgeAll(T0, "ivan").empty());

    // Another row's alarm is first-out: a row out of service is no burst.
    AlarmBook::Change other = book.update(3, conditions({C::Signal2}), T0.addSecs(2));
    ASSERT_EQ(other.came.size(), 1u);
    EXPECT_TRUE(other.came[0].firstOut);
    book.acknowledgeRow(3, T0.addSecs(3), "ivan");

    AlarmBook::Change held = book.update(0, conditions({C::Fan, C::Power1}), T0.addSecs(4));
    EXPECT_TRUE(held.came.empty());
    EXPECT_EQ(held.heldCame.size(), 1u);
    EXPECT_EQ(held.heldWent.size(), 1u);  // the temperature
    EXPECT_TRUE(
        book.shelve([](const AlarmRecord& r) { return r.row == 0; }, T0, T0.addSecs(60), "x", "y")
            .empty())
        << "nothing of the row to shelve";

    const QDateTime back = T0.addSecs(100);
    const AlarmBook::Release r = byEndTime ? book.expire(back) : book.returnToService(0, back);
    EXPECT_EQ(r.backRows, std::vector<int>{0});
    ASSERT_EQ(r.backServices.size(), 1u);
    EXPECT_EQ(r.backServices[0].reason, "профилактика");
    ASSERT_EQ(r.came.size(), 2u);
    EXPECT_EQ(r.came[0].condition, C::Fan);
    EXPECT_EQ(r.came[1].condition, C::Power1);
    EXPECT_TRUE(book.hornDue());
    EXPECT_FALSE(book.isOutOfService(0));
    EXPECT_EQ(book.record(0, C::Temperature).state, AlarmState::Normal);
    EXPECT_EQ(book.record(0, C::Power1).state, AlarmState::ActiveUnacknowledged);
    EXPECT_TRUE(book.returnToService(0, back).empty()) << "back once";
  }
}

// Holds kept from an earlier run: in force before the device reports anything, a
// shelf "until normal" ends at the first status without its condition, a timed one
// at its time, sounding if its condition holds then.
TEST(AlarmRecordTest, RestoredHoldsTakeUpWhereTheyWere) {
  AlarmBook book;
  book.restoreShelf(0, C::Fan, T0, T0.addSecs(60), "ремонт", "ivan");
  book.restoreShelf(0, C::Temperature, T0, QDateTime(), "датчик", "ivan");
  book.restoreOutOfService(5, RowService{true, T0, QDateTime(), "замена", "ivan"});
  EXPECT_TRUE(book.anyHeld());
  EXPECT_TRUE(book.isOutOfService(5));

  EXPECT_TRUE(book.update(0, conditions({}), T0.addSecs(1), false).empty());
  const AlarmBook::Change first = book.update(0, conditions({C::Fan}), T0.addSecs(2));
  EXPECT_TRUE(first.came.empty());
  EXPECT_EQ(first.heldCame.size(), 1u);
  ASSERT_EQ(first.unshelved.size(), 1u);
  EXPECT_EQ(first.unshelved[0].condition, C::Temperature);
  EXPECT_FALSE(book.hornDue());

  EXPECT_TRUE(book.update(5, conditions({C::Fan}), T0.addSecs(3)).came.empty());
  const AlarmBook::Release r = book.expire(T0.addSecs(60));
  ASSERT_EQ(r.came.size(), 1u);
  EXPECT_EQ(r.came[0].row, 0);
  EXPECT_TRUE(r.came[0].firstOut);
  EXPECT_TRUE(book.hornDue());
  EXPECT_TRUE(book.isOutOfService(5)) << "no end time";
}

}  // namespace
