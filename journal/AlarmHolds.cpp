// The alarm holds' table through a connection of its own.
#include "journal/AlarmHolds.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "journal/JournalDatabase.h"

namespace {

QString kindName(AlarmHold::Kind kind) {
  return kind == AlarmHold::Kind::Shelf ? QStringLiteral("shelf")
                                        : QStringLiteral("out_of_service");
}

// Qt binds a null string as NULL; the columns hold text, empty where there is none.
QVariant text(const QString& value) {
  return value.isNull() ? QVariant(QLatin1String("")) : QVariant(value);
}

}  // namespace

AlarmHoldTable::AlarmHoldTable() = default;
AlarmHoldTable::~AlarmHoldTable() = default;

bool AlarmHoldTable::open(const QString& journalPath) {
  m_connection = std::make_unique<JournalConnection>();
  if (!m_connection->open(journalPath, JournalConnection::Mode::Write)) {
    m_error = m_connection->errorText();
    m_connection.reset();
    return false;
  }
  m_error.clear();
  return true;
}

bool AlarmHoldTable::isOpen() const { return m_connection != nullptr; }

bool AlarmHoldTable::failed(const QSqlQuery& q) {
  m_error = q.lastError().text();
  return false;
}

std::vector<AlarmHold> AlarmHoldTable::load() {
  std::vector<AlarmHold> holds;
  if (!m_connection)
    return holds;
  QSqlQuery q(m_connection->database());
  if (!q.exec(QStringLiteral("SELECT kind, row, condition, since_ms, until_ms, reason, login "
                             "FROM alarm_holds ORDER BY since_ms"))) {
    failed(q);
    return holds;
  }
  while (q.next()) {
    AlarmHold h;
    h.kind = q.value(0).toString() == kindName(AlarmHold::Kind::Shelf)
                 ? AlarmHold::Kind::Shelf
                 : AlarmHold::Kind::OutOfService;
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
    return false;
  QSqlQuery q(m_connection->database());
  q.prepare(
      QStringLiteral("INSERT OR REPLACE INTO alarm_holds "
                     "(kind, row, condition, since_ms, until_ms, reason, login) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?)"));
  for (const QVariant& v :
       {QVariant(kindName(h.kind)), QVariant(h.row), text(h.condition), QVariant(qint64(h.sinceMs)),
        QVariant(qint64(h.untilMs)), text(h.reason), text(h.login)})
    q.addBindValue(v);
  return q.exec() || failed(q);
}

bool AlarmHoldTable::remove(AlarmHold::Kind kind, int row, const QString& condition) {
  if (!m_connection)
    return false;
  QSqlQuery q(m_connection->database());
  q.prepare(QStringLiteral("DELETE FROM alarm_holds WHERE kind = ? AND row = ? AND condition = ?"));
  q.addBindValue(kindName(kind));
  q.addBindValue(row);
  q.addBindValue(text(condition));
  return q.exec() || failed(q);
}
