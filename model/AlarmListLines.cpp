// The alarm list's lines from the alarm records.
#include "model/AlarmListLines.h"
#include "model/EventTexts.h"
#include "protocol/Utf8.h"

#include <algorithm>
#include <tuple>

namespace {

QString time(const QDateTime& t) { return t.toString(QStringLiteral("HH:mm:ss")); }

QString stateWords(const AlarmRecord& r) {
  switch (r.state) {
    case AlarmState::ActiveUnacknowledged:
      return utf8("авария, не квитирована");
    case AlarmState::ActiveAcknowledged:
      return utf8("авария, квитирована");
    case AlarmState::ReturnedUnacknowledged:
      return utf8("норма, не квитирована");
    default:
      return QString();
  }
}

}  // namespace

std::vector<AlarmListLine> alarmListLines(const AlarmBook& book,
                                          const std::array<QString, RowCount>& addresses,
                                          const std::array<QString, RowCount>& names) {
  std::vector<const AlarmRecord*> listed;
  for (int r = 0; r < RowCount; ++r)
    for (const AlarmRecord& record : book.row(r))
      if (isListed(record.state))
        listed.push_back(&record);
  std::stable_sort(listed.begin(), listed.end(), [](const AlarmRecord* a, const AlarmRecord* b) {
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
    l.since = time(r->since);
    if (r->acknowledgedAt.isValid())
      l.acknowledged = time(r->acknowledgedAt) + QLatin1Char(' ') + r->acknowledgedBy;
    l.firstOut = r->firstOut;
    lines.push_back(std::move(l));
  }
  return lines;
}
