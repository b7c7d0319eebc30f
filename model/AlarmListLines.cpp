// The alarm list's lines from the alarm records.
#include "model/AlarmListLines.h"
#include "model/EventTexts.h"
#include "protocol/Utf8.h"

#include <algorithm>
#include <tuple>

namespace {

// Builds the list in two passes over the book: first the listed alarms, gathered as pointers,
// sorted and turned into text, then the rows out of service in row order. Alarms held by such a
// row are left out of the first pass, so the row shows up once with its reason. stateWords() and
// endWords() supply the wording, and the time left is counted from the now passed in, so a line's
// text can change while the book does not.
QString time(const QDateTime& t) { return t.toString(QStringLiteral("HH:mm:ss")); }

QString stateWords(const AlarmRecord& r) {
  switch (r.state) {
    case AlarmState::ActiveUnacknowledged:
      return utf8("авария, не квитирована");
    case AlarmState::ActiveAcknowledged:
      return utf8("авария, квитирована");
    case AlarmState::ReturnedUnacknowledged:
      return utf8("норма, не квитирована");
    case AlarmState::Shelved:
      return r.conditionOn ? utf8("отложена, авария") : utf8("отложена, норма");
    default:
      return QString();
  }
}

// A hold's end and the time it has left, in whole minutes rounded up.
QString endWords(const QDateTime& until, const QDateTime& now, const QString& format) {
  // An end already past counts as 0 minutes left, not as a negative number.
  const int64_t leftMs = std::max<int64_t>(0, now.msecsTo(until));
  // Adding 59999 rounds up: 1 ms left gives 1 minute, 60000 ms still 1 and 60001 ms 2.
  const int64_t minutes = (leftMs + 59999) / 60000;
  // 65 minutes read as "1 ч 05 мин": the minutes after the hours are padded to two digits.
  const QString left =
      minutes < 60
          ? utf8("%1 мин").arg(minutes)
          : utf8("%1 ч %2 мин").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
  return utf8("%1, ещё %2").arg(until.toString(format), left);
}

}  // namespace

std::vector<AlarmListLine> alarmListLines(const AlarmBook& book,
                                          const std::array<QString, RowCount>& addresses,
                                          const std::array<QString, RowCount>& names,
                                          const QDateTime& now) {
  std::vector<const AlarmRecord*> listed;
  for (int r = 0; r < RowCount; ++r)
    for (const AlarmRecord& record : book.row(r))
      if (isListed(record.state) && record.state != AlarmState::OutOfService)
        listed.push_back(&record);
  std::stable_sort(listed.begin(), listed.end(), [](const AlarmRecord* a, const AlarmRecord* b) {
    // The key negates soundsHorn() because false sorts before true, which puts the horn's alarms
    // first; row and condition settle equal times.
    return std::make_tuple(!soundsHorn(a->condition), a->since, a->row, int(a->condition)) <
           std::make_tuple(!soundsHorn(b->condition), b->since, b->row, int(b->condition));
  });
  std::vector<AlarmListLine> lines;
  for (const AlarmRecord* r : listed) {
    AlarmListLine l;
    l.row = r->row;
    l.condition = r->condition;
    l.address = addresses[size_t(r->row)];
    l.name = names[size_t(r->row)];
    l.alarm = alarmConditionName(r->condition);
    l.priority = soundsHorn(r->condition) ? utf8("высокий") : utf8("средний");
    l.state = stateWords(*r);
    if (r->chattering)
      l.state += utf8(", дребезг");
    l.since = time(r->since);
    if (r->acknowledgedAt.isValid())
      l.acknowledged = time(r->acknowledgedAt) + QLatin1Char(' ') + r->acknowledgedBy;
    l.firstOut = r->firstOut;
    if (r->state == AlarmState::Shelved) {
      l.shelved = true;
      // A shelf with no valid end lasts until the condition is normal.
      l.until = r->shelvedUntil.isValid() ? endWords(r->shelvedUntil, now, QStringLiteral("HH:mm"))
                                          : utf8("до нормы");
      l.reason = r->shelveReason;
    }
    lines.push_back(std::move(l));
  }
  for (int r = 0; r < RowCount; ++r) {
    const RowService& service = book.service(r);
    if (!service.out)
      continue;
    // condition keeps its default Fan here, so outOfService, not condition, tells what the line is
    // about.
    AlarmListLine l;
    l.row = r;
    l.outOfService = true;
    l.address = addresses[size_t(r)];
    l.name = names[size_t(r)];
    l.state = outOfServiceWords();
    l.since = time(service.since);
    if (service.until.isValid())
      l.until = endWords(service.until, now, QStringLiteral("dd.MM HH:mm"));
    l.reason = service.reason;
    lines.push_back(std::move(l));
  }
  return lines;
}
