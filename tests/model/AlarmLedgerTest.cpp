// The horn's re-arm rules as a table: after each step of a case, whether an
// active alarm is left that is not acknowledged (the horn sounds on the next tick).
#include <gtest/gtest.h>

#include "model/AlarmLedger.h"

namespace {

// Two rows crossed with two kinds, so a case can change the row alone or the kind alone.
constexpr RowAlarm Fan0{0, AlarmKind::Fan};
constexpr RowAlarm Temp0{0, AlarmKind::Temperature};
constexpr RowAlarm Fan3{3, AlarmKind::Fan};
constexpr RowAlarm Temp3{3, AlarmKind::Temperature};

// One line of a case's script. The kind picks which of the fields active, row and ids the loop
// reads; the others keep their defaults. The field sounds is compared after every step, whatever
// its kind.
struct Step {
  enum Kind { Active, AckAll, AckRow, AckIds } kind;
  std::vector<RowAlarm> active{};  // Active
  int row = 0;                     // AckRow
  QList<qint64> ids{};             // AckIds
  bool sounds = false;             // afterwards
};

// The list is the whole set of active alarms, not an addition to it: an alarm left out counts as
// gone.
Step active(std::vector<RowAlarm> alarms, bool sounds) {
  return {Step::Active, std::move(alarms), 0, {}, sounds};
}
Step ackAll(bool sounds) { return {Step::AckAll, {}, 0, {}, sounds}; }
Step ackRow(int row, bool sounds) { return {Step::AckRow, {}, row, {}, sounds}; }
Step ackIds(QList<qint64> ids, bool sounds) {
  return {Step::AckIds, {}, 0, std::move(ids), sounds};
}

TEST(AlarmLedgerTest, AcknowledgedAlarmsAreSilentUntilANewAlarmComes) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // In the journal entry case the two alarms get ids 1 and 2. Acknowledging 2 leaves the other one
  // sounding; {1, 99} then silences it, and 99, which no alarm carries, is ignored.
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new ledger for each case, with ids again from 1, so the ids written in the table do not
    // depend on the cases before.
    AlarmLedger ledger;
    qint64 nextId = 1;
    int n = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(n++);
      // The trace took n before its increment, so step 0 runs one second past the base and each
      // later step one second after the last.
      const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000 + n);
      switch (step.kind) {
        case Step::Active:
          // Only alarms reported as come get an id, so one that lasts over several updates keeps
          // the id it had.
          for (const AlarmRecord& came : ledger.update(step.active, now).came)
            ledger.setJournalId(came.alarm, nextId++);
          break;
        case Step::AckAll:
          ledger.acknowledgeAll(now);
          break;
        case Step::AckRow:
          ledger.acknowledgeRow(step.row, now);
          break;
        case Step::AckIds:
          ledger.acknowledgeEntries(step.ids, now);
          break;
      }
      EXPECT_EQ(ledger.anyUnacknowledged(), step.sounds);
    }
  }
}

// What the callers act on: the alarms that came and went, with their entries and
// acknowledgements, and each alarm acknowledged once.
TEST(AlarmLedgerTest, ReportsChangesAndAcknowledgesEachAlarmOnce) {
  AlarmLedger ledger;
  const QDateTime t1 = QDateTime::fromSecsSinceEpoch(1'800'000'000);
  const QDateTime t2 = t1.addSecs(5);
  AlarmLedger::Change c = ledger.update({Temp3, Fan0}, t1);
  ASSERT_EQ(c.came.size(), 2u);
  EXPECT_TRUE(c.went.empty());
  ledger.setJournalId(Fan0, 7);
  EXPECT_TRUE(ledger.update({Fan0, Temp3}, t2).came.empty()) << "order does not matter";

  // Temp3 is also unacknowledged but on row 3, so only Fan0 is returned, with the id set above.
  const std::vector<AlarmRecord> acked = ledger.acknowledgeRow(0, t2);
  ASSERT_EQ(acked.size(), 1u);
  EXPECT_EQ(acked[0].journalId, 7);
  EXPECT_EQ(acked[0].acknowledgedAt, t2);
  EXPECT_TRUE(ledger.acknowledgeRow(0, t2.addSecs(1)).empty()) << "already acknowledged";
  ASSERT_NE(ledger.find(0, AlarmKind::Fan), nullptr);
  // The refused second call, a second later, has not moved the time.
  EXPECT_EQ(ledger.find(0, AlarmKind::Fan)->acknowledgedAt, t2);
  EXPECT_EQ(ledger.find(0, AlarmKind::Fan)->since, t1);

  c = ledger.update({Temp3}, t2);
  ASSERT_EQ(c.went.size(), 1u);
  EXPECT_EQ(c.went[0].alarm, Fan0);
  // The record of a gone alarm still carries its entry id, which find can no longer give.
  EXPECT_EQ(c.went[0].journalId, 7);
  EXPECT_EQ(ledger.find(0, AlarmKind::Fan), nullptr);
}

}  // namespace
