// The alarm holds that outlive the panel: shelved alarms and rows out of service,
// kept in the journal's file (table alarm_holds, journal schema 3) while they
// last, so a restart finds them and ends those whose time ran out meanwhile.
// Their history is the journal's shelved / unshelved and out_of_service /
// back_in_service entries. A hold is written when the operator sets or ends it:
// rare, small, at once, on the thread that opened the table (the UI thread), on a
// connection of its own beside the journal store's writer.
//
//   AlarmHoldTable holds;
//   if (!holds.open(journal.path()))       // after the store opened (and so made) it
//     log(holds.errorText());
//   for (const AlarmHold& h : holds.load())  // at start: what the last run left
//     ...
//   holds.put(shelf);                          // set, or replace the same kind/row/condition
//   holds.remove(AlarmHold::Kind::Shelf, 2, QStringLiteral("fan"));
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

class JournalConnection;

struct AlarmHold {
  enum class Kind { Shelf, OutOfService };
  Kind kind = Kind::Shelf;
  int row = 0;        // 1..10
  QString condition;  // a shelf: the alarm's stable name ("fan", "signal1", ...); a row: empty
  int64_t sinceMs = 0;
  int64_t untilMs = 0;  // 0: a shelf until its condition clears, a row until taken back
  QString reason;
  QString login;
  bool operator==(const AlarmHold&) const = default;
};

class AlarmHoldTable {
public:
  AlarmHoldTable();
  ~AlarmHoldTable();
  AlarmHoldTable(const AlarmHoldTable&) = delete;
  AlarmHoldTable& operator=(const AlarmHoldTable&) = delete;

  // The journal's file; a journal of the schema before gains the table here.
  bool open(const QString& journalPath);
  bool isOpen() const;
  // Why the last open, load, put or remove failed; empty after one that worked.
  const QString& errorText() const { return m_error; }

  // Every hold, oldest first; empty with errorText() set when the table cannot be read.
  std::vector<AlarmHold> load();
  // Sets the hold of its kind, row and condition (replacing one there). A hold
  // outside rows 1..10, a shelf without a condition or a row's hold with one is
  // refused.
  bool put(const AlarmHold& hold);
  // Ends the hold; one that is not there is no failure.
  bool remove(AlarmHold::Kind kind, int row, const QString& condition);

private:
  bool failed(const class QSqlQuery& q, const char* what);
  bool notOpen();

  std::unique_ptr<JournalConnection> m_connection;
  QString m_path;
  QString m_error;
};
