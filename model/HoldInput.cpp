// The checks of a shelf's and an out-of-service hold's input, with their words.
#include "model/HoldInput.h"

#include "model/EventTexts.h"
#include "protocol/Utf8.h"

// Judges the operator's hold input without keeping any state. A reason is trimmed by holdReason
// before it is judged, so a caller must store that same trimmed text. A shelf in minutes is turned
// into milliseconds and handed to shelveLengthRefusal, which does the comparing for both forms.
const std::array<ShelveDuration, 5>& shelveDurations() {
  static const std::array<ShelveDuration, 5> durations{{
      {"15 мин", 15},
      {"1 ч", 60},
      {"4 ч", 4 * 60},
      {"8 ч", 8 * 60},
      {"до нормы", std::nullopt},
  }};
  return durations;
}

QString holdReason(const QString& typed) { return typed.trimmed(); }

QString reasonRefusal(const QString& reason) {
  const QString kept = holdReason(reason);
  if (kept.isEmpty())
    return utf8("Укажите причину.");
  if (kept.toUcs4().size() > MaxHoldReasonLength)
    return utf8("Причина длиннее %1 знаков.").arg(MaxHoldReasonLength);
  return QString();
}

QString shelveRefusal(const std::optional<int>& minutes, int maxShelveHours) {
  if (!minutes)
    return QString();
  // Widened before multiplying: as an int the product would overflow from 35792 minutes up.
  return shelveLengthRefusal(int64_t(*minutes) * 60000, int64_t(maxShelveHours) * 3600000);
}

QString shelveLengthRefusal(int64_t ms, int64_t maxMs) {
  constexpr int64_t HourMs = 3600000;
  // The maximum itself is accepted: 480 minutes against 8 hours compares 28800000 with 28800000.
  if (ms <= maxMs)
    return QString();
  const QString longest = maxMs % HourMs == 0 ? utf8("%1 ч").arg(maxMs / HourMs)
                                              : durationText(maxMs, Language::Journal);
  return utf8("Дольше %1 откладывать нельзя.").arg(longest);
}

QString endRefusal(const QDateTime& end, const QDateTime& now) {
  if (!end.isValid())
    return utf8("Укажите время окончания.");
  if (end <= now)
    return utf8("Время окончания уже прошло.");
  return QString();
}
