// Test helper: records journal entries into the journal named on the command
// line, timed by the wall clock as the panel's are: without a count five every
// millisecond until it is killed; with one, that many (PAUSE_MS apart, 0 unless
// given) and then it ends as a panel does, writing what is queued.
//   qsw-journal-writer JOURNAL [COUNT [PAUSE_MS]]
#include <chrono>
#include <cstdio>
#include <thread>

#include <QCoreApplication>

#include "journal/JournalStore.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2 || argc > 4)
    return 2;
  const long long count = argc > 2 ? std::atoll(argv[2]) : 0;
  const int pauseMs = argc > 3 ? std::atoi(argv[3]) : 0;
  JournalStore store;
  if (!store.open(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "%s\n", store.failureText().toLocal8Bit().constData());
    return 1;
  }
  for (long long i = 1; count == 0 || i <= count; ++i) {
    store.record(JournalCode::Command, int(i % 10) + 1, QStringLiteral("127.0.19.1"),
                 QStringLiteral("writer"), QStringLiteral("entry %1").arg(i));
    if (pauseMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    else if (i % 5 == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}
