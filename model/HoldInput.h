// What the operator enters to shelve an alarm or take a row out of service,
// checked before it is taken: the shelve durations on offer, a reason of 1 to
// 200 characters after trimming, a shelf no longer than the panel's maximum and
// an end time still ahead. Each check answers with the words the dialog shows,
// or nothing when the input is taken.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QString>

// The longest reason, in characters (code points, so that a letter outside the
// 16-bit range counts once).
constexpr int MaxHoldReasonLength = 200;

// The bounds of the longest shelf the panel may be started with, in hours.
constexpr int MinMaxShelveHours = 1;
constexpr int MaxMaxShelveHours = 24;
constexpr int DefaultMaxShelveHours = 8;

struct ShelveDuration {
  const char* caption;         // UTF-8, as the dialog offers it
  std::optional<int> minutes;  // none: until the condition clears
};

// The durations in the order offered: "15 мин", "1 ч", "4 ч", "8 ч", "до нормы".
const std::array<ShelveDuration, 5>& shelveDurations();

// The reason as it is kept: without leading and trailing white space.
QString holdReason(const QString& typed);

// Each returns the refusal's words, or an empty string when the input is taken.
// reason: as typed.
QString reasonRefusal(const QString& reason);
// minutes: none for "до нормы", which has no length and is never refused.
QString shelveRefusal(const std::optional<int>& minutes, int maxShelveHours);
// The same for a shelf and a maximum of any length (the alarm tick's, which a
// test may make short): "Дольше 8 ч откладывать нельзя.", "Дольше 2,0 с ...".
QString shelveLengthRefusal(int64_t ms, int64_t maxMs);
QString endRefusal(const QDateTime& end, const QDateTime& now);
