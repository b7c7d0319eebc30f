// Journal entries as CSV records.
#include "journal/JournalCsv.h"

#include <iterator>

#include <QDateTime>
#include <QIODevice>
#include <QSqlQuery>

const char* const JournalCsvHeader =
    "time,row,address,name,code,severity,event,cleared_at,acknowledged_at,acknowledged_by,id";

namespace {

// Bytes gathered before one write to the output.
constexpr qsizetype WriteChunk = 64 * 1024;

// A spreadsheet takes a cell that begins with one of these for a formula; the
// quote in front makes it text (OWASP's advice against CSV injection).
bool looksLikeFormula(const QString& text) {
  return !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front());
}

// C0 and C1 controls other than TAB, CR and LF as \xNN, as the event log writes
// them, so a device's escape sequences never reach a terminal showing the CSV.
QString withoutControls(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool control =
        (u < 0x20 && u != '\t' && u != '\r' && u != '\n') || (u >= 0x7f && u <= 0x9f);
    if (control)
      out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

QByteArray field(const QString& raw) {
  QString text = withoutControls(raw);
  if (looksLikeFormula(text))
    text.prepend(QLatin1Char('\''));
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
      e.id > 0 ? QString::number(e.id) : QString(),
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
