// The journal's figures: how fast a million entries are written, how soon the
// journal window opens on them and shows its first screen, how long a page of
// scrolling takes, and the UI thread's longest stall while ten devices flap every
// 50 ms with the window open, next to the same run with the journal off.
//   qsw_bench_journal [--entries N] [--seconds S] [--dir FOLDER]
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "panel/journal/JournalModel.h"
#include "journal/JournalStore.h"
#include "panel/journal/JournalWindow.h"

namespace {

constexpr int Devices = 10;
constexpr int FlapIntervalMs = 50;
constexpr int HeartbeatMs = 2;

// Ten devices each lost and back every 50 ms, as the window would record them;
// the UI thread's longest gap between 2 ms heartbeats, less the 2 ms.
double LongestStallMs(JournalStore* store, double seconds) {
  int64_t last = NowNs(), worst = 0;
  QTimer heartbeat;
  heartbeat.setTimerType(Qt::PreciseTimer);
  QObject::connect(&heartbeat, &QTimer::timeout, &heartbeat, [&] {
    const int64_t now = NowNs();
    worst = std::max(worst, now - last);
    last = now;
  });
  QTimer flap;
  flap.setTimerType(Qt::PreciseTimer);
  bool up = false;
  QObject::connect(&flap, &QTimer::timeout, &flap, [&] {
    up = !up;
    if (!store)
      return;
    for (int d = 1; d <= Devices; ++d)
      store->record(up ? JournalCode::Connected : JournalCode::Lost, d,
                    QStringLiteral("127.0.19.%1").arg(d), QStringLiteral("Dev %1").arg(d),
                    up ? QString::fromUtf8("На связи: тип «KVR-125», имя «Dev»")
                       : QString::fromUtf8("Связь потеряна после 0,0 с на связи: устройство "
                                           "закрыло соединение"));
  });
  heartbeat.start(HeartbeatMs);
  flap.start(FlapIntervalMs);
  last = NowNs();
  RunEventsFor(int(seconds * 1000));
  return std::max(0.0, NsToMs(worst) - HeartbeatMs);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int entries = 1000000;
  double seconds = 60;
  QString folder;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--entries"))
      entries = std::stoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--seconds"))
      seconds = std::stod(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--dir"))
      folder = QString::fromLocal8Bit(argv[i + 1]);
  }
  QTemporaryDir temp(folder.isEmpty() ? QDir::tempPath() + QStringLiteral("/qsw-journal-bench")
                                      : folder + QStringLiteral("/qsw-journal-bench"));
  const QString path = temp.filePath(QStringLiteral("journal.sqlite"));

  JournalStore store;
  if (!store.open(path)) {
    std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path), qPrintable(store.failureText()));
    return 1;
  }
  // A million entries, as a busy site gathers in 90 days; every 1000th an alarm.
  int64_t start = NowNs();
  const int64_t base = journalNow() - 80LL * 24 * 3600 * 1000;
  for (int i = 0; i < entries; ++i) {
    JournalEntry e;
    e.timeMs = base + i * 6;
    e.row = 1 + i % 10;
    e.address = QStringLiteral("10.1.4.%1").arg(e.row);
    e.name = QStringLiteral("Dev %1").arg(e.row);
    e.code = i % 1000 == 0 ? JournalCode::FanAlarmOn : JournalCode::Command;
    e.severity = defaultSeverity(e.code);
    e.text = QString::fromUtf8("Команда «Канал 2» отправлена: строка %1").arg(e.row);
    store.record(std::move(e));
    if (i % 20000 == 0)
      store.flush();  // as the writer's batches would, without a queue of a million
  }
  store.flush();
  const double fillSeconds = NsToMs(NowNs() - start) / 1000;
  std::printf("journal fill: %d entries in %.1f s (%.0f entries/s through the writer)\n", entries,
              fillSeconds, entries / fillSeconds);

  // Opening the window: from nothing to the first screen of rows painted.
  std::vector<double> opens, pages;
  for (int run = 0; run < 5; ++run) {
    start = NowNs();
    JournalWindow window(store);
    window.show();
    QCoreApplication::processEvents();
    window.table()->viewport()->repaint();
    opens.push_back(NsToMs(NowNs() - start));
    JournalModel& model = *window.model();
    for (int p = 0; p < 20 && model.canFetchMore({}); ++p) {
      start = NowNs();
      model.fetchMore({});
      pages.push_back(NsToMs(NowNs() - start));
    }
    // The alarm filter on a million entries.
    if (run == 0) {
      start = NowNs();
      JournalFilter alarms;
      alarms.alarmsOnly = true;
      model.setFilter(alarms);
      std::printf("alarms-only filter: %.1f ms for the first page of %d\n", NsToMs(NowNs() - start),
                  model.rowCount());
    }
  }
  std::printf(
      "window open, first screen painted: median %.1f ms, max %.1f ms (5 runs; goal < 300 ms)\n",
      Median(opens), *std::max_element(opens.begin(), opens.end()));
  std::printf("one more page of %d rows: median %.2f ms, p99 %.2f ms\n", JournalModel::PageSize,
              Median(pages), Percentile(pages, 99));

  // The burst: the window open and following, against the same run without a journal.
  JournalWindow window(store);
  window.show();
  const double without = LongestStallMs(nullptr, seconds);
  const double with = LongestStallMs(&store, seconds);
  std::printf(
      "flapping burst (%d devices every %d ms, %.0f s): UI thread's longest stall "
      "%.1f ms with the journal, %.1f ms without (goal < 20 ms)\n",
      Devices, FlapIntervalMs, seconds, with, without);
  return 0;
}
