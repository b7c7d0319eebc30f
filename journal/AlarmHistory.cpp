// One query over the journal for the alarm figures.
#include "journal/AlarmHistory.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "journal/JournalDatabase.h"

// Collects the alarm entries that touch a time window, and the time of the journal's oldest entry,
// through a read connection that lives only for this call. For a window from 1000 to 2000, an
// alarm of 500 cleared at 1200 is kept, one cleared at 900 is not, and one that began at 2000 is
// too late. Entries are appended to out, and those read before a failure stay there.
QString readAlarmHistory(const QString& journalPath, const std::vector<JournalCode>& codes,
                         int64_t fromMs, int64_t toMs, AlarmHistory& out) {
  JournalConnection connection;
  if (!connection.open(journalPath, JournalConnection::Mode::Read))
    return connection.errorText();
  QSqlQuery q(connection.database());
  q.setForwardOnly(true);
  if (!q.exec(QStringLiteral("SELECT MIN(time_ms) FROM journal")) || !q.next())
    return QStringLiteral("cannot read %1: %2").arg(journalPath, q.lastError().text());
  // MIN over an empty table still yields one row, holding NULL; firstMs then stays unset.
  if (!q.value(0).isNull())
    out.firstMs = q.value(0).toLongLong();
  q.finish();

  QStringList names;
  for (const JournalCode code : codes)
    names << QLatin1Char('\'') + journalCodeName(code) + QLatin1Char('\'');
  // Only the columns the figures use: the address, name and login of a few hundred
  // thousand alarms would take as long to read as the rest together.
  q.prepare(QStringLiteral("SELECT id, time_ms, row, code, severity, text, cleared_ms, "
                           "acknowledged_ms FROM journal WHERE code IN (%1) AND time_ms < ? AND "
                           "(time_ms >= ? OR cleared_ms IS NULL OR cleared_ms >= ?)")
                .arg(names.join(QLatin1Char(','))));
  // The values fill the question marks in order: the window's end, then its start twice.
  q.addBindValue(qint64(toMs));
  q.addBindValue(qint64(fromMs));
  q.addBindValue(qint64(fromMs));
  if (!q.exec())
    return QStringLiteral("cannot read %1: %2").arg(journalPath, q.lastError().text());
  while (q.next()) {
    JournalEntry e;
    e.id = q.value(0).toLongLong();
    e.timeMs = q.value(1).toLongLong();
    e.row = q.value(2).toInt();
    e.code = journalCodeFromName(q.value(3).toString()).value_or(JournalCode::Command);
    e.severity = journalSeverityFromName(q.value(4).toString()).value_or(JournalSeverity::Info);
    e.text = q.value(5).toString();
    // A NULL time converts to 0, so an alarm that is still open has 0 here.
    e.clearedAtMs = q.value(6).toLongLong();
    e.acknowledgedAtMs = q.value(7).toLongLong();
    out.entries.push_back(std::move(e));
  }
  // next() returns false at the end and on an error alike; only lastError() tells a complete read
  // from a broken one.
  if (q.lastError().isValid())
    return QStringLiteral("cannot read %1: %2").arg(journalPath, q.lastError().text());
  return QString();
}
