// Test helper: records journal entries without end, five every millisecond, into
// the journal named on the command line, until it is killed.
#include <chrono>
#include <cstdio>
#include <thread>

#include <QCoreApplication>

#include "journal/JournalStore.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2)
    return 2;
  JournalStore store;
  if (!store.open(QString::fromLocal8Bit(argv[1])))
    return 1;
  for (int64_t i = 1;; ++i) {
    store.record(JournalCode::Command, int(i % 10) + 1, QStringLiteral("127.0.19.1"),
                 QStringLiteral("writer"), QStringLiteral("entry %1").arg(i));
    if (i % 5 == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
