// Journal entries as CSV records.
#include "journal/JournalCsv.h"

#include <iterator>

#include <QDateTime>
#include <QIODevice>
#include <QSqlQuery>

const char* const JournalCsvHeader =
    "time,row,address,name,code,severity,event,cleared_at,acknowledged_at,acknowledged_by";

namespace {

// Bytes gathered before one write to the output.
constexpr qsizetype WriteChunk = 64 * 1024;

QByteArray field(const QString& text) {
  QByteArray bytes = text.toUtf8();
  if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r'))
    return '"' + bytes.replace('"', "\"\"") + '"';
  return bytes;
}

QString timeOrEmpty(int64_t ms) { return ms == 0 ? QString() : journalTimeText(ms); }

}  // namespace

QString journalTimeText(int64_t utcMs) {
  return QDateTime::fromMSecsSinceEpoch(utcMs).toUTC().toString(Qt::ISODateWithMs);
}

QByteArray journalCsvLine(const JournalEntry& e) {
  const bool alarm = e.severity == JournalSeverity::Alarm;
  const QString fields[] = {
      journalTimeText(e.timeMs),
      e.row > 0 ? QString::number(e.row) : QString(),
      e.address,
      e.name,
      journalCodeName(e.code),
      journalSeverityName(e.severity),
      e.text,
      alarm ? timeOrEmpty(e.clearedAtMs) : QString(),
      alarm ? timeOrEmpty(e.acknowledgedAtMs) : QString(),
      alarm ? e.acknowledgedBy : QString(),
  };
  QByteArray line;
  for (size_t i = 0; i < std::size(fields); ++i) {
    if (i > 0)
      line += ',';
    line += field(fields[i]);
  }
  return line + "\r\n";
}

QString exportJournalCsv(const QString& journalPath, const JournalFilter& filter, QIODevice& out) {
  JournalConnection connection;
  if (!connection.open(journalPath, JournalConnection::Mode::Read))
    return connection.errorText();
  QVariantList values;
  QSqlQuery q(connection.database());
  q.setForwardOnly(true);
  q.prepare(QStringLiteral("SELECT %1 FROM journal WHERE %2 ORDER BY id")
                .arg(QLatin1String(JournalColumns), journalWhere(filter, values)));
  for (const QVariant& v : values)
    q.addBindValue(v);
  if (!q.exec())
    return QStringLiteral("cannot read %1: %2").arg(journalPath, q.lastError().databaseText());

  QByteArray chunk = QByteArray(JournalCsvHeader) + "\r\n";
  auto writeChunk = [&] {
    const bool ok = out.write(chunk) == chunk.size();
    chunk.clear();
    return ok;
  };
  while (q.next()) {
    chunk += journalCsvLine(journalEntryAt(q));
    if (chunk.size() >= WriteChunk && !writeChunk())
      return QStringLiteral("cannot write the CSV: %1").arg(out.errorString());
  }
  if (q.lastError().isValid())
    return QStringLiteral("cannot read %1: %2").arg(journalPath, q.lastError().databaseText());
  if (!writeChunk())
    return QStringLiteral("cannot write the CSV: %1").arg(out.errorString());
  return QString();
}
