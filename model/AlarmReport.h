// The alarm system's figures over a period of its journal, as the alarm-management
// standards judge a console: how many alarms came, how they bunched into floods,
// which chattered or stood for a day, how much of the load a few alarms carry, how
// soon they were acknowledged, how long alarms were shelved and rows out of
// service, and the split by priority; each beside its target.
//
// An activation is an "alarm on" entry (fan, temperature, input signal, power
// supply, link) recorded as an alarm: a device change that the chatter filter held
// back, or that came while its alarm was shelved or its row out of service, is
// journaled with a lower severity and so is not counted.
//
//   const AlarmReport report = alarmReport(alarmHistory, fromMs, toMs);
//   std::fputs(alarmReportText(report).toUtf8(), stdout);
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "journal/JournalEntry.h"

inline constexpr int64_t AlarmWindowMs = 10 * 60 * 1000;

struct AlarmReport {
  int64_t fromMs = 0;  // UTC ms, inclusive
  int64_t toMs = 0;    // UTC ms, exclusive
  int activations = 0;
  int windows = 0;  // 10-minute UTC windows that overlap the period
  double per10MinAverage = 0;
  int per10MinPeak = 0;
  double floodWindowsPercent = 0;  // windows with more than 10 activations
  int floods = 0;
  int chattering = 0;  // (row, condition) pairs with 3 or more activations within 60 s
  int stale = 0;       // alarms active 24 h or more
  double top10SharePercent = 0;
  std::optional<double> ackMedianS, ackP90S;  // none while nothing was acknowledged
  double shelvedHours = 0;
  double outOfServiceHours = 0;
  double highPercent = 0, mediumPercent = 0;
};

// Whether an entry of this code is an alarm's activation (when recorded as an alarm).
bool isAlarmActivationCode(JournalCode code);
// The codes the report reads: activations, shelves and rows out of service with
// their ends, panel start and end (an alarm still open when the panel stopped
// ended with it).
const std::vector<JournalCode>& alarmHistoryCodes();

// entries: those of alarmHistoryCodes() that began before toMs and may reach into
// the period (any order). A pure function of them.
AlarmReport alarmReport(const std::vector<JournalEntry>& entries, int64_t fromMs, int64_t toMs);

// One figure of the report: its JSON key, its words, its value and its target.
struct AlarmFigure {
  const char* key;
  QString english;  // the command line's report
  QString russian;  // the alarm list's "Статистика" view
  std::optional<double> value;
  int decimals;
  std::optional<double> target;  // the most the standards accept; none where they name none
  QString targetText;            // for the command line
  QString russianTargetText;     // for the view
};
std::vector<AlarmFigure> alarmFigures(const AlarmReport& report);

// The report as lines of text, and as one JSON object.
QString alarmReportText(const AlarmReport& report);
QByteArray alarmReportJson(const AlarmReport& report);
