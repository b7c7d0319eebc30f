// The alarm figures as pure functions of the journal's entries.
#include "model/AlarmReport.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include "model/ChatterFilter.h"
#include "protocol/Utf8.h"

namespace {

constexpr int64_t StaleMs = 24LL * 3600 * 1000;
constexpr int FloodStartsAbove = 10;  // activations in one window
// Lower than the start on purpose: a flood that began with 11 or more activations goes on through
// windows of 5 to 10 and ends only with one of 4 or fewer, so a load that hovers around 10 is not
// counted as many floods.
constexpr int FloodEndsBelow = 5;
constexpr int TopCount = 10;
constexpr double HourMs = 3600.0 * 1000;

// Activations of the other codes make up the medium share in alarmReport.
bool isHighPriority(JournalCode code) {
  return code == JournalCode::FanAlarmOn || code == JournalCode::TemperatureAlarmOn;
}

bool isActivation(const JournalEntry& e) {
  return isAlarmActivationCode(e.code) && e.severity == JournalSeverity::Alarm;
}

// Which alarm of its row an entry is: its code, and for the codes shared by two
// inputs the condition's name, which the text gives before its colon ("Сигнал 1: нет",
// "БП2: нет"); a mark added after the words does not make another condition.
std::tuple<int, JournalCode, QString> conditionKey(const JournalEntry& e) {
  const qsizetype colon = e.text.indexOf(QLatin1Char(':'));
  return {e.row, e.code, colon < 0 ? e.text : e.text.left(colon)};
}

// Linear between the closest ranks (the common "type 7" estimate), of sorted values.
double percentile(const std::vector<double>& sorted, double p) {
  // The rank is fractional: for 4 values and p = 0.9 it is 2.7, so the result lies 0.7 of the way
  // from the third value to the fourth. The list must not be empty, since size() - 1 would wrap
  // around below.
  const double h = (double(sorted.size()) - 1) * p;
  const size_t lo = size_t(std::floor(h));
  // Keeps the upper neighbour inside the list when the rank falls on the last value, as it does
  // for a single value.
  const size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (h - double(lo)) * (sorted[hi] - sorted[lo]);
}

double overlapMs(int64_t start, int64_t end, int64_t fromMs, int64_t toMs) {
  // The part of start..end that lies inside the period; an interval wholly outside gives a
  // negative difference, which becomes 0.
  return double(std::max<int64_t>(0, std::min(end, toMs) - std::max(start, fromMs)));
}

QString isoTime(int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate);
}

}  // namespace

bool isAlarmActivationCode(JournalCode code) {
  switch (code) {
    case JournalCode::FanAlarmOn:
    case JournalCode::TemperatureAlarmOn:
    case JournalCode::SignalLost:
    case JournalCode::SupplyLost:
    case JournalCode::LinkAlarmOn:
      return true;
    default:
      return false;
  }
}

// Must hold every code that isAlarmActivationCode accepts and every one alarmReport looks at:
// entries of a code missing here would not be among those the report is given.
const std::vector<JournalCode>& alarmHistoryCodes() {
  static const std::vector<JournalCode> codes{
      JournalCode::FanAlarmOn,   JournalCode::TemperatureAlarmOn, JournalCode::SignalLost,
      JournalCode::SupplyLost,   JournalCode::LinkAlarmOn,        JournalCode::Shelved,
      JournalCode::Unshelved,    JournalCode::OutOfService,       JournalCode::BackInService,
      JournalCode::PanelStarted, JournalCode::PanelEnded};
  return codes;
}

AlarmReport alarmReport(const std::vector<JournalEntry>& input, int64_t fromMs, int64_t toMs) {
  AlarmReport r;
  r.fromMs = fromMs;
  // A period that ends before it starts becomes an empty one, with no windows and no activations.
  r.toMs = std::max(fromMs, toMs);
  std::vector<const JournalEntry*> entries;
  entries.reserve(input.size());
  for (const JournalEntry& e : input)
    entries.push_back(&e);
  // Everything below relies on time order: the search in panelStops, the pairing of holds with
  // their ends and the chatter spans. Stable, so entries of the same millisecond keep the order
  // they were given in. Only pointers are sorted; the input stays as it is.
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const JournalEntry* a, const JournalEntry* b) { return a->timeMs < b->timeMs; });

  // An alarm that was never cleared ended when the panel next started or ended.
  std::vector<int64_t> panelStops;
  for (const JournalEntry* e : entries)
    if (e->code == JournalCode::PanelStarted || e->code == JournalCode::PanelEnded)
      panelStops.push_back(e->timeMs);
  const auto endOf = [&](const JournalEntry& e) {
    if (e.clearedAtMs > 0)
      return e.clearedAtMs;
    // Strictly later: a panel start in the alarm's own millisecond does not end it. With no later
    // stop the alarm is taken as lasting to the end of the period.
    const auto next = std::upper_bound(panelStops.begin(), panelStops.end(), e.timeMs);
    return next == panelStops.end() ? r.toMs : *next;
  };

  // Journal times are after 1970, so the remainder is the offset into a UTC window.
  const int64_t firstWindow = fromMs - fromMs % AlarmWindowMs;
  // Rounded up, counting partly covered windows as whole. A period from 12:07 to 12:21 touches the
  // windows of 12:00, 12:10 and 12:20, so 3; ending at 12:20 sharp it has 2, as toMs is exclusive.
  r.windows = r.toMs > fromMs ? int((r.toMs - firstWindow + AlarmWindowMs - 1) / AlarmWindowMs) : 0;
  std::vector<int> perWindow(size_t(r.windows), 0);
  std::map<std::tuple<int, JournalCode, QString>, std::vector<int64_t>> byCondition;
  std::vector<double> ackSeconds;
  int high = 0;

  // A hold lasts until its end is journaled (across restarts of the panel), or to
  // the end of the period: a shelf until the next "unshelved" of its alarm, a row
  // out of service until its next "back in service".
  std::map<std::tuple<int, QString>, int64_t> shelvedSince;
  std::map<int, int64_t> outSince;
  // Adds only the hours inside the period, so a hold that began before fromMs counts from fromMs
  // on.
  const auto holdEnded = [&](double& hours, int64_t since, int64_t end) {
    hours += overlapMs(since, end, fromMs, r.toMs) / HourMs;
  };
  for (const JournalEntry* e : entries) {
    if (e->code == JournalCode::Shelved || e->code == JournalCode::Unshelved) {
      // The code is left out of the key, because a shelf and its end carry different codes; the
      // row and the condition's name pair them.
      const auto [row, code, condition] = conditionKey(*e);
      const auto key = std::make_tuple(row, condition);
      const auto open = shelvedSince.find(key);
      // Any open shelf of the alarm is closed first, even by another "shelved", so time is never
      // counted twice: shelved at 10:00, again at 10:30 and unshelved at 11:00 gives half an hour
      // twice. An "unshelved" without an open shelf adds nothing.
      if (open != shelvedSince.end()) {
        holdEnded(r.shelvedHours, open->second, std::min(e->timeMs, r.toMs));
        shelvedSince.erase(open);
      }
      if (e->code == JournalCode::Shelved)
        shelvedSince[key] = e->timeMs;
      continue;
    }
    if (e->code == JournalCode::OutOfService || e->code == JournalCode::BackInService) {
      // The same pairing as for shelves, by row alone.
      const auto open = outSince.find(e->row);
      if (open != outSince.end()) {
        holdEnded(r.outOfServiceHours, open->second, std::min(e->timeMs, r.toMs));
        outSince.erase(open);
      }
      if (e->code == JournalCode::OutOfService)
        outSince[e->row] = e->timeMs;
      continue;
    }
    if (!isActivation(*e) || e->timeMs >= r.toMs)
      continue;
    const int64_t end = endOf(*e);
    // Tested before the entries from before the period are dropped, so an alarm that began earlier
    // and reached into it can count. Time after toMs does not: an open alarm that came 30 hours
    // before toMs is stale, one that came 20 hours before is not.
    if (end >= fromMs && std::min(end, r.toMs) - e->timeMs >= StaleMs)
      ++r.stale;
    if (e->timeMs < fromMs)
      continue;
    ++r.activations;
    // The index is in range because the time is at least fromMs, which is not before firstWindow,
    // and is below toMs, which the window count covers.
    ++perWindow[size_t((e->timeMs - firstWindow) / AlarmWindowMs)];
    byCondition[conditionKey(*e)].push_back(e->timeMs);
    // Alarms never acknowledged stay out of the times instead of counting as 0. An acknowledgement
    // stamped before its alarm counts as 0 seconds.
    if (e->acknowledgedAtMs > 0)
      ackSeconds.push_back(double(std::max<int64_t>(0, e->acknowledgedAtMs - e->timeMs)) / 1000);
    if (isHighPriority(e->code))
      ++high;
  }

  for (const auto& [key, since] : shelvedSince)
    holdEnded(r.shelvedHours, since, r.toMs);
  for (const auto& [row, since] : outSince)
    holdEnded(r.outOfServiceHours, since, r.toMs);

  bool inFlood = false;
  int floodWindows = 0;
  for (const int n : perWindow) {
    r.per10MinPeak = std::max(r.per10MinPeak, n);
    if (n > FloodStartsAbove)
      ++floodWindows;
    // Windows of 12, 7, 11, 3 and 15 activations make 2 floods, as the 7 does not end the first
    // and the 3 does. Windows in flood are counted apart, by their own load: 12, 11 and 15, so 3
    // of 5, or 60 %.
    if (!inFlood && n > FloodStartsAbove) {
      inFlood = true;
      ++r.floods;
    } else if (inFlood && n < FloodEndsBelow) {
      inFlood = false;
    }
  }
  if (r.windows > 0) {
    r.per10MinAverage = double(r.activations) / r.windows;
    r.floodWindowsPercent = 100.0 * floodWindows / r.windows;
  }

  std::vector<int> loads;
  for (const auto& [key, times] : byCondition) {
    loads.push_back(int(times.size()));
    // Slides over runs of ChatterActivations successive times. The sum on the left keeps the test
    // right for shorter lists, where subtracting from the unsigned size would wrap. With 3 within
    // 60 s, times of 0, 50, 70 and 100 s chatter: the first three span 70 s, the last three 50 s.
    for (size_t i = 0; i + ChatterActivations - 1 < times.size(); ++i) {
      if (times[i + ChatterActivations - 1] - times[i] <= ChatterSpanMs) {
        ++r.chattering;
        // One run is enough: a condition counts once, however often it chattered.
        break;
      }
    }
  }
  // Largest first, so the sum below takes the most frequent conditions. With ten conditions or
  // fewer the share is 100 %.
  std::sort(loads.begin(), loads.end(), std::greater<>());
  int top = 0;
  for (size_t i = 0; i < loads.size() && i < size_t(TopCount); ++i)
    top += loads[i];

  if (r.activations > 0) {
    r.top10SharePercent = 100.0 * top / r.activations;
    r.highPercent = 100.0 * high / r.activations;
    r.mediumPercent = 100.0 - r.highPercent;
  }
  // Without any acknowledgement both figures stay empty, which the text shows as "-" and the JSON
  // as null.
  if (!ackSeconds.empty()) {
    std::sort(ackSeconds.begin(), ackSeconds.end());
    r.ackMedianS = percentile(ackSeconds, 0.5);
    r.ackP90S = percentile(ackSeconds, 0.9);
  }
  return r;
}

// The one table behind both outputs; its order is the order of the text's lines. An empty target
// means none. The keys "high" and "medium" are also matched by alarmReportJson, so renaming them
// there or here alone would move them out of the priority object.
std::vector<AlarmFigure> alarmFigures(const AlarmReport& r) {
  // Targets: EEMUA 191 and ISA-18.2 for one operator; the priority split is their
  // high : medium share (5 % : 15 %) for a console without low-priority alarms.
  return {
      {"activations",
       QStringLiteral("Activations"),
       utf8("Срабатываний"),
       r.activations,
       0,
       {},
       {},
       {}},
      {"per_10min_average", QStringLiteral("Average per 10 minutes"), utf8("В среднем за 10 минут"),
       r.per10MinAverage, 2, 1.0, QStringLiteral("<= 1 acceptable, <= 2 manageable (EEMUA 191)"),
       utf8("≤ 1 приемлемо, ≤ 2 предел (EEMUA 191)")},
      {"per_10min_peak", QStringLiteral("Peak per 10 minutes"), utf8("Наибольшее за 10 минут"),
       r.per10MinPeak, 0, 10.0, QStringLiteral("<= 10 (ISA-18.2)"), utf8("≤ 10 (ISA-18.2)")},
      {"flood_windows_percent", QStringLiteral("10-minute windows in flood, %"),
       utf8("Интервалов 10 минут с потоком аварий, %"), r.floodWindowsPercent, 2, 1.0,
       QStringLiteral("< 1 % (ISA-18.2)"), utf8("< 1 % (ISA-18.2)")},
      {"floods", QStringLiteral("Floods"), utf8("Потоков аварий"), r.floods, 0, {}, {}, {}},
      {"chattering", QStringLiteral("Chattering alarms"), utf8("Дребезжащих аварий"), r.chattering,
       0, 0.0, QStringLiteral("0 (EEMUA 191, ISA-18.2)"), utf8("0 (EEMUA 191, ISA-18.2)")},
      {"stale", QStringLiteral("Stale alarms (active 24 h or more)"),
       utf8("Застарелых аварий (24 ч и более)"), r.stale, 0, 0.0, QStringLiteral("0 (ISA-18.2)"),
       utf8("0 (ISA-18.2)")},
      {"top10_share_percent", QStringLiteral("Share of the 10 most frequent, %"),
       utf8("Доля 10 самых частых, %"), r.top10SharePercent, 1, 5.0,
       QStringLiteral("<= 1..5 % (ISA-18.2)"), utf8("≤ 1..5 % (ISA-18.2)")},
      {"ack_median_s",
       QStringLiteral("Time to acknowledge, median, s"),
       utf8("Время до квитирования, медиана, с"),
       r.ackMedianS,
       1,
       {},
       {},
       {}},
      {"ack_p90_s",
       QStringLiteral("Time to acknowledge, 90th percentile, s"),
       utf8("Время до квитирования, 90-й процентиль, с"),
       r.ackP90S,
       1,
       {},
       {},
       {}},
      {"shelved_hours",
       QStringLiteral("Hours shelved"),
       utf8("Часов отложено"),
       r.shelvedHours,
       2,
       {},
       {},
       {}},
      {"out_of_service_hours",
       QStringLiteral("Hours out of service"),
       utf8("Часов выведено из работы"),
       r.outOfServiceHours,
       2,
       {},
       {},
       {}},
      {"high", QStringLiteral("High priority, %"), utf8("Высокий приоритет, %"), r.highPercent, 1,
       25.0, QStringLiteral("<= 25 % (EEMUA 191, ISA-18.2: 5 % high to 15 % medium)"),
       utf8("≤ 25 % (EEMUA 191, ISA-18.2: 5 % высокого к 15 % среднего)")},
      {"medium",
       QStringLiteral("Medium priority, %"),
       utf8("Средний приоритет, %"),
       r.mediumPercent,
       1,
       {},
       {},
       {}},
  };
}

QString alarmReportText(const AlarmReport& r) {
  QString out = QStringLiteral("Alarm report %1 .. %2\n").arg(isoTime(r.fromMs), isoTime(r.toMs));
  for (const AlarmFigure& f : alarmFigures(r)) {
    const QString value =
        f.value ? QString::number(*f.value, 'f', f.decimals) : QStringLiteral("-");
    // The label is padded to 44 characters on the right and the value to 10 on the left, which
    // lines up the columns. The second arg also searches the inserted label, so a label must not
    // contain a percent sign followed by a digit.
    QString line = QStringLiteral("%1 %2").arg(f.english + QLatin1Char(':'), -44).arg(value, 10);
    if (!f.targetText.isEmpty())
      line += QStringLiteral("  target ") + f.targetText;
    out += line + QLatin1Char('\n');
  }
  return out;
}

QByteArray alarmReportJson(const AlarmReport& r) {
  QJsonObject root{{QStringLiteral("from"), isoTime(r.fromMs)},
                   {QStringLiteral("to"), isoTime(r.toMs)}};
  QJsonObject priority, targets, priorityTargets;
  for (const AlarmFigure& f : alarmFigures(r)) {
    const QString key = QLatin1String(f.key);
    const bool isPriority = key == QLatin1String("high") || key == QLatin1String("medium");
    // A figure without a value is written as null, so its key is present in every report.
    const QJsonValue value = f.value ? QJsonValue(*f.value) : QJsonValue(QJsonValue::Null);
    (isPriority ? priority : root).insert(key, value);
    // Unlike values, missing targets are left out altogether: "medium" has a value but no entry
    // among the targets.
    if (f.target)
      (isPriority ? priorityTargets : targets).insert(key, *f.target);
  }
  // Inserted only after the loop, because insert stores the object as it is at that moment;
  // figures added to it later would not show up in root. The same holds for the targets, which
  // take in their priority part first.
  root.insert(QStringLiteral("priority_percent"), priority);
  targets.insert(QStringLiteral("priority_percent"), priorityTargets);
  root.insert(QStringLiteral("targets"), targets);
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
