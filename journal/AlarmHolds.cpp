// The alarm holds' table through a connection of its own.
#include "journal/AlarmHolds.h"

#include <optional>

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "journal/JournalDatabase.h"

namespace {

// Keeps alarm holds in the journal's file, one table row for each hold. A successful open() has to
// come first: load(), put() and remove() work on the connection it leaves in m_connection and
// otherwise fail through notOpen(). The outcome of each of these calls is left in m_error, which
// success clears. put() is where a hold's row and condition are checked; load() and remove() take
// them as they come.
constexpr int FirstRow = 1;
constexpr int LastRow = 10;

// The kinds as the table stores them, in one place both ways.
QString kindName(AlarmHold::Kind kind) {
  return kind == AlarmHold::Kind::Shelf ? QStringLiteral("shelf")
                                        : QStringLiteral("out_of_service");
}

// Compares against kindName() for each kind, so the stored words are spelt once. A new kind has to
// join this list, or load() will skip its rows.
std::optional<AlarmHold::Kind> kindFromName(const QString& name) {
  for (AlarmHold::Kind kind : {AlarmHold::Kind::Shelf, AlarmHold::Kind::OutOfService}) {
    if (name == kindName(kind))
      return kind;
  }
  return std::nullopt;
}

// Qt binds a null string as NULL; the columns hold text, empty where there is none.
QVariant text(const QString& value) {
  return value.isNull() ? QVariant(QLatin1String("")) : QVariant(value);
}

}  // namespace

// Defined here and not in the header, where JournalConnection is only declared: the unique_ptr
// needs the complete type to destroy it.
AlarmHoldTable::AlarmHoldTable() = default;
AlarmHoldTable::~AlarmHoldTable() = default;

bool AlarmHoldTable::open(const QString& journalPath) {
  m_connection = std::make_unique<JournalConnection>();
  if (!m_connection->open(journalPath, JournalConnection::Mode::Write)) {
    m_error = m_connection->errorText();
    // m_connection doubles as the open flag, so a connection that failed to open must not stay in
    // it.
    m_connection.reset();
    return false;
  }
  m_path = journalPath;
  m_error.clear();
  return true;
}

bool AlarmHoldTable::isOpen() const { return m_connection != nullptr; }

// Returns false in every case, so that a caller can record the error and return in one statement.
bool AlarmHoldTable::failed(const QSqlQuery& q, const char* what) {
  const QSqlError error = q.lastError();
  m_error = QStringLiteral("cannot %1 the alarm holds in %2: %3")
                .arg(QLatin1String(what), m_path,
                     error.databaseText().isEmpty() ? error.text() : error.databaseText());
  return false;
}

bool AlarmHoldTable::notOpen() {
  m_error = QStringLiteral("the alarm holds' table is not open");
  return false;
}

// An empty result means either no holds or a failed query; errorText() tells the two apart.
std::vector<AlarmHold> AlarmHoldTable::load() {
  std::vector<AlarmHold> holds;
  if (!m_connection) {
    notOpen();
    return holds;
  }
  m_error.clear();
  QSqlQuery q(m_connection->database());
  q.setForwardOnly(true);
  if (!q.exec(QStringLiteral("SELECT kind, row, condition, since_ms, until_ms, reason, login "
                             "FROM alarm_holds ORDER BY since_ms, kind, row, condition"))) {
    failed(q, "read");
    return holds;
  }
  while (q.next()) {
    // A kind this version does not know is left to the version that wrote it.
    const std::optional<AlarmHold::Kind> kind = kindFromName(q.value(0).toString());
    if (!kind)
      continue;
    AlarmHold h;
    h.kind = *kind;
    h.row = q.value(1).toInt();
    h.condition = q.value(2).toString();
    h.sinceMs = q.value(3).toLongLong();
    h.untilMs = q.value(4).toLongLong();
    h.reason = q.value(5).toString();
    h.login = q.value(6).toString();
    holds.push_back(h);
  }
  return holds;
}

bool AlarmHoldTable::put(const AlarmHold& h) {
  if (!m_connection)
    return notOpen();
  const bool shelf = h.kind == AlarmHold::Kind::Shelf;
  // The last test refuses both mismatches at once: a shelf with an empty condition compares true
  // with true, a row's hold with the condition "fan" false with false.
  if (h.row < FirstRow || h.row > LastRow || shelf == h.condition.isEmpty()) {
    m_error = QStringLiteral("no such hold: %1 of row %2, condition '%3'")
                  .arg(kindName(h.kind))
                  .arg(h.row)
                  .arg(h.condition);
    return false;
  }
  QSqlQuery q(m_connection->database());
  q.prepare(
      QStringLiteral("INSERT OR REPLACE INTO alarm_holds "
                     "(kind, row, condition, since_ms, until_ms, reason, login) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?)"));
  // The order has to match the column list above, since the values are bound by position.
  for (const QVariant& v :
       {QVariant(kindName(h.kind)), QVariant(h.row), text(h.condition), QVariant(qint64(h.sinceMs)),
        QVariant(qint64(h.untilMs)), text(h.reason), text(h.login)})
    q.addBindValue(v);
  if (!q.exec())
    return failed(q, "write");
  m_error.clear();
  return true;
}

bool AlarmHoldTable::remove(AlarmHold::Kind kind, int row, const QString& condition) {
  if (!m_connection)
    return notOpen();
  QSqlQuery q(m_connection->database());
  q.prepare(QStringLiteral("DELETE FROM alarm_holds WHERE kind = ? AND row = ? AND condition = ?"));
  q.addBindValue(kindName(kind));
  q.addBindValue(row);
  // Without text(), a null condition would be bound as NULL, and "condition = NULL" matches no row
  // in SQL: a row's hold would stay in the table while remove() reported success.
  q.addBindValue(text(condition));
  if (!q.exec())
    return failed(q, "write");
  m_error.clear();
  return true;
}
