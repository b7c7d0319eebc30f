// The journal's SQLite file through Qt SQL: where it lives by default, its schema
// (version 3 in PRAGMA user_version, the program's mark in PRAGMA application_id),
// one connection per user of it, what a query reads back as an entry, and which
// entries a filter keeps.
#pragma once

#include <cstdint>

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariantList>

#include "journal/JournalEntry.h"

// PRAGMA application_id of every journal ("QSWj"): a journal is made only in a new
// or empty file, and an SQLite file without this mark (and without the schema of
// an older journal) is another program's and left untouched.
inline constexpr int32_t JournalApplicationId = 0x5153576a;

// The journal beside the settings file, named after it: "QSW2x1.ini" ->
// "QSW2x1.journal.sqlite".
QString journalPathFor(const QString& settingsPath);

// Which entries to show or export; every part that is unset keeps everything.
struct JournalFilter {
  int row = 0;  // 1..10, or 0 for every row
  bool alarmsOnly = false;
  bool unacknowledgedOnly = false;  // alarms not yet acknowledged
  int64_t fromMs = 0;               // UTC ms, inclusive; 0: from the first entry
  int64_t toMs = 0;                 // UTC ms, exclusive; 0: to the last entry
  // By the entries' ids (their order in the file, whatever the clock said):
  int64_t fromId = 0;  // inclusive; 0: from the first entry
  int64_t toId = 0;    // exclusive; 0: to the last entry

  bool operator==(const JournalFilter&) const = default;
};

// "a AND b AND ..." over the journal's columns, or "1"; the values to bind, in order.
QString journalWhere(const JournalFilter& filter, QVariantList& values);

// The columns journalEntryAt reads, in its order.
extern const char* const JournalColumns;
JournalEntry journalEntryAt(const class QSqlQuery& query);

// The file is damaged or no SQLite database at all.
bool isJournalCorruption(const QSqlError& error);

// Renames a damaged journal (and its -wal and -shm files) to
// "<file>.corrupt-<UTC time>", so nothing is lost. Returns the new name, or an
// empty string when the rename failed.
QString moveJournalAside(const QString& path);

// Why the file at the path can be no journal of ours, before SQLite or anything
// else touches it or its folder: it is no regular file once links are followed,
// or another program's SQLite database. Empty for a new file, an empty one, ours
// or one SQLite will find damaged.
QString journalPathRefusal(const QString& path);

// A connection of its own, to be used on the thread that made it; removed with it.
class JournalConnection {
public:
  enum class Mode {
    Write,  // creates the file and its schema where missing; WAL
    Read,   // an existing journal, read only; never changes the file
  };

  JournalConnection();
  ~JournalConnection();
  JournalConnection(const JournalConnection&) = delete;
  JournalConnection& operator=(const JournalConnection&) = delete;

  // On failure returns false; errorText says why, isCorrupt whether the file is
  // damaged (and so worth moving aside).
  bool open(const QString& path, Mode mode);
  void close();
  QSqlDatabase database() const;
  const QString& errorText() const { return m_error; }
  bool isCorrupt() const { return m_corrupt; }
  // A later statement failed: the same two facts for it.
  void setError(const QString& text, bool corrupt) {
    m_error = text;
    m_corrupt = corrupt;
  }

private:
  bool setUp(QSqlDatabase& db, const QString& path, Mode mode);
  bool fail(const QString& what, const QSqlError& error);

  QString m_name;
  QString m_error;
  bool m_corrupt = false;
};
