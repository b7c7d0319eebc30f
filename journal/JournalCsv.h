// The journal as CSV (RFC 4180: CRLF line ends, fields quoted where they hold a
// comma, a quote or a line break; UTF-8), for the window's export and the command
// line's --export-journal. Oldest entry first; times ISO 8601 in UTC with
// milliseconds; a field that does not apply is empty. A field a spreadsheet would
// take for a formula (it begins with =, +, -, @, TAB or CR) starts with a ' that
// makes it text; C0 and C1 controls other than TAB, CR and LF are written \xNN.
#pragma once

#include <QByteArray>
#include <QString>

#include "journal/JournalDatabase.h"
#include "journal/JournalEntry.h"

class QIODevice;

// "time,row,address,name,code,severity,event,cleared_at,acknowledged_at,acknowledged_by,id"
extern const char* const JournalCsvHeader;

// One record, CRLF included.
QByteArray journalCsvLine(const JournalEntry& entry);
// "2026-12-16T08:21:28.094Z".
QString journalTimeText(int64_t utcMs);

// Writes the header and every entry of the journal file that the filter keeps.
// Reads through a read-only connection of its own, so a panel may be writing the
// file meanwhile. Returns an empty string, or why the export failed.
QString exportJournalCsv(const QString& journalPath, const JournalFilter& filter, QIODevice& out);

// The same into the file at `target` ("-" for standard output). A regular file (or
// a missing one) is written as a temporary beside it and renamed over it only once
// the data is synced, so an earlier export survives any failure; anything else (a
// FIFO, a device, /dev/stdout) is written into directly and never replaced. Every
// write, the sync and the close are checked. Returns an empty string, or why not
// (with the system's reason).
QString exportJournalCsvTo(const QString& journalPath, const JournalFilter& filter,
                           const QString& target);
