// The part of the journal that the alarm figures are made of, read through a
// read-only connection of its own, so a panel may be writing the file meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "journal/JournalEntry.h"

struct AlarmHistory {
  std::vector<JournalEntry> entries;
  std::optional<int64_t> firstMs;  // the journal's oldest entry; none in an empty one
};

// The entries of these codes that began before toMs and were still open (not
// cleared) or began at fromMs or later. Returns an empty string, or why the read
// failed. Entries carry no address, name or login.
QString readAlarmHistory(const QString& journalPath, const std::vector<JournalCode>& codes,
                         int64_t fromMs, int64_t toMs, AlarmHistory& out);
