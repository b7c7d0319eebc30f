// The alarm holds that outlive the panel: shelved alarms and rows out of service,
// kept in the journal's file (table alarm_holds) while they last, so a restart
// finds them and ends those whose time ran out meanwhile. Their history is the
// journal's shelved / unshelved and out_of_service / back_in_service entries.
// A hold is written when the operator sets or ends it: rare, small, at once.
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
  QString condition;  // the alarm's name ("fan", "signal1", ...); empty for a row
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

  // The journal's file, which the journal store has opened (and so created).
  bool open(const QString& journalPath);
  bool isOpen() const;
  const QString& errorText() const { return m_error; }

  std::vector<AlarmHold> load();
  // Sets the hold of its kind, row and condition (replacing one there).
  bool put(const AlarmHold& hold);
  bool remove(AlarmHold::Kind kind, int row, const QString& condition);

private:
  bool failed(const class QSqlQuery& q);

  std::unique_ptr<JournalConnection> m_connection;
  QString m_error;
};
