// The alarm report over a journal of a busy site: a million entries in 90 days,
// a fifth of them alarm activations (each cleared and most acknowledged), the rest
// the events between. Times the report as the command line makes it (the query of
// its entries and the figures), next to a plain count of the same rows in the same
// file as the reference for what SQLite itself needs to go through them.
//   qsw_bench_alarm_report [--entries N] [--dir FOLDER]
#include <QCoreApplication>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "journal/AlarmHistory.h"
#include "journal/JournalDatabase.h"
#include "model/AlarmReport.h"

namespace {

// 64-bit from the start: 90 days are 7,776,000,000 ms, which overflows an int.
constexpr int64_t DayMs = 24LL * 3600 * 1000;
constexpr int Days = 90;
constexpr int Runs = 5;

// Fill() picks from these with a modulo of 5, so the number of codes and that modulo must change
// together.
const JournalCode Activations[] = {JournalCode::FanAlarmOn, JournalCode::TemperatureAlarmOn,
                                   JournalCode::SignalLost, JournalCode::SupplyLost,
                                   JournalCode::LinkAlarmOn};

// Writes all entries in one transaction; a commit for each insert would make filling a million
// rows very slow. False when opening, an insert or the commit fails.
bool Fill(const QString& path, int entries, int64_t fromMs) {
  JournalConnection connection;
  if (!connection.open(path, JournalConnection::Mode::Write)) {
    std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path),
                 qPrintable(connection.errorText()));
    return false;
  }
  QSqlDatabase db = connection.database();
  db.transaction();
  QSqlQuery q(db);
  q.prepare(
      QStringLiteral("INSERT INTO journal (time_ms, row, address, name, code, severity, "
                     "text, cleared_ms, acknowledged_ms, acknowledged_by) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  // Spreads the entries evenly over the period: a million of them come 7776 ms apart.
  const int64_t stepMs = Days * DayMs / entries;
  for (int i = 0; i < entries; ++i) {
    const int64_t at = fromMs + i * stepMs;
    // Each group of five entries belongs to one row: an activation, a fan alarm off, then three
    // commands. Entries 0-4 go to row 1, 5-9 to row 2, and entry 50 starts at row 1 again. The
    // code also follows the group number, so a row always raises the same kind of alarm: rows 1
    // and 6 the fan's, 2 and 7 the temperature's.
    const int row = 1 + (i / 5) % 10;
    const bool activation = i % 5 == 0;
    const JournalCode code = activation
                                 ? Activations[(i / 5) % 5]
                                 : (i % 5 == 1 ? JournalCode::FanAlarmOff : JournalCode::Command);
    // The values are bound by position, so this order must match the column list of the INSERT.
    q.addBindValue(qint64(at));
    q.addBindValue(row);
    q.addBindValue(QStringLiteral("10.1.4.%1").arg(row));
    q.addBindValue(QStringLiteral("Dev %1").arg(row));
    q.addBindValue(journalCodeName(code));
    q.addBindValue(journalSeverityName(defaultSeverity(code)));
    q.addBindValue(activation ? QString::fromUtf8("Сигнал %1: нет").arg(1 + i % 2)
                              : QString::fromUtf8("Команда «Канал 2» отправлена"));
    // Cleared two steps later, 15,552 ms at the default size, well before the row's next
    // activation 50 steps on. Two of three activations are acknowledged, 30 to 120 s after they
    // came; the rest keep nulls.
    q.addBindValue(activation ? QVariant(qint64(at + 2 * stepMs)) : QVariant());
    q.addBindValue(activation && i % 3 ? QVariant(qint64(at + 30000 + i % 90000)) : QVariant());
    q.addBindValue(activation && i % 3 ? QVariant(QStringLiteral("operator")) : QVariant());
    if (!q.exec()) {
      std::fprintf(stderr, "insert failed: %s\n", qPrintable(q.lastError().text()));
      return false;
    }
  }
  return db.commit();
}

double CountMs(const QString& path) {
  JournalConnection connection;
  connection.open(path, JournalConnection::Mode::Read);
  const int64_t start = NowNs();
  QSqlQuery q(connection.database());
  // The sum makes SQLite fetch time_ms for every entry instead of only counting them. Opening the
  // connection is left out of the time.
  q.exec(QStringLiteral("SELECT COUNT(*), SUM(time_ms) FROM journal"));
  q.next();
  return NsToMs(NowNs() - start);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int entries = 1000000;
  QString folder;
  // Takes the arguments in pairs: an unknown option is skipped with its value, and a last option
  // without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--entries"))
      entries = std::stoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--dir"))
      folder = QString::fromLocal8Bit(argv[i + 1]);
  }
  QTemporaryDir temp(folder.isEmpty() ? QDir::tempPath() + QStringLiteral("/qsw-report-bench")
                                      : folder + QStringLiteral("/qsw-report-bench"));
  const QString path = temp.filePath(QStringLiteral("journal.sqlite"));
  const int64_t toMs = journalNow();
  // The same bounds serve the filling and the report, so the report's period covers every entry's
  // time.
  const int64_t fromMs = toMs - Days * DayMs;
  if (!Fill(path, entries, fromMs))
    return 1;

  std::vector<double> reports, counts;
  AlarmReport report;
  // The count and the report alternate, so both medians come from the same stretch of time, and
  // the count has already read through the file before each report.
  for (int run = 0; run < Runs; ++run) {
    counts.push_back(CountMs(path));
    const int64_t start = NowNs();
    AlarmHistory history;
    const QString error = readAlarmHistory(path, alarmHistoryCodes(), fromMs, toMs, history);
    if (!error.isEmpty()) {
      std::fprintf(stderr, "%s\n", qPrintable(error));
      return 1;
    }
    report = alarmReport(history.entries, fromMs, toMs);
    // The text is dropped, but making it belongs to the time measured.
    alarmReportJson(report);
    reports.push_back(NsToMs(NowNs() - start));
  }
  // The goal is only printed: a slower report still ends with 0. The factor divides the medians,
  // so 600 ms against 200 ms prints x3.0.
  std::printf(
      "alarm report over %d entries / %d days (%d activations): median %.0f ms, max %.0f "
      "ms (%d runs; goal < 1000 ms); a plain count of the rows %.0f ms (x%.1f)\n",
      entries, Days, report.activations, Median(reports),
      *std::max_element(reports.begin(), reports.end()), Runs, Median(counts),
      Median(reports) / Median(counts));
  return 0;
}
