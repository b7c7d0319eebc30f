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
