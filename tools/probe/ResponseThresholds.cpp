// Range parsing by hand: the syntax is the plugin guidelines' own, which no
// library of the platform reads.
#include "tools/probe/ResponseThresholds.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Reads threshold ranges from text and judges response times by them. parse splits the text into
// bounds and flags, and alerts tests a value against these, so a range is meaningful only after
// parse returned true. judgeWithThresholds starts from the verdict of judgeProbe and can raise its
// state but not lower it.
bool parseNumber(const std::string& text, double& value) {
  if (text.empty())
    return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(value);
}

std::string secondsText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", value);
  return text;
}

}  // namespace

bool ThresholdRange::parse(const std::string& text, ThresholdRange& range, std::string& error) {
  // Cleared first, so nothing of an earlier range survives. A failed parse leaves it partly
  // filled.
  range = ThresholdRange{};
  range.text = text;
  std::string rest = text;
  if (!rest.empty() && rest.front() == '@') {
    range.inside = true;
    rest.erase(0, 1);
  }
  // Without a colon the text is the end alone and the start stays 0, so "10" is 0..10. ":10" means
  // the same.
  const size_t colon = rest.find(':');
  const std::string startText = colon == std::string::npos ? "" : rest.substr(0, colon);
  const std::string endText = colon == std::string::npos ? rest : rest.substr(colon + 1);
  bool ok = true;
  if (startText == "~")
    range.startInfinite = true;
  else if (!startText.empty())
    ok = parseNumber(startText, range.start);
  // Only a colon makes an empty end infinite; an empty text or a lone "@" fails in parseNumber.
  if (colon != std::string::npos && endText.empty())
    range.endInfinite = true;
  else
    ok = ok && parseNumber(endText, range.end);
  // An infinite side keeps 0 in its number, so it must not be compared: "10:" has start 10 and end
  // 0. Equal bounds are accepted.
  if (ok && !range.startInfinite && !range.endInfinite && range.start > range.end)
    ok = false;
  if (range.startInfinite && range.endInfinite)
    ok = false;  // "~:" holds every time: no threshold at all
  if (!ok)
    error = "'" + text + "' is not a range of seconds ([@]START:END, START:, ~:END or END)";
  return ok;
}

bool ThresholdRange::alerts(double value) const {
  // Both bounds belong to the range: at exactly 20, "10:20" stays quiet and "@10:20" alerts.
  const bool within = (startInfinite || value >= start) && (endInfinite || value <= end);
  return inside ? within : !within;
}

ProbeVerdict judgeWithThresholds(const ProbeResult& result, const ResponseThresholds& thresholds) {
  ProbeVerdict verdict = judgeProbe(result);
  if (!result.up())
    return verdict;
  ProbeState timeState = ProbeState::Ok;
  // Critical is tried first, so a time that breaks both thresholds is reported once.
  if (thresholds.critical && thresholds.critical->alerts(result.seconds))
    timeState = ProbeState::Critical;
  else if (thresholds.warning && thresholds.warning->alerts(result.seconds))
    timeState = ProbeState::Warning;
  if (timeState == ProbeState::Ok)
    return verdict;
  const std::string problem = "response time " + secondsText(result.seconds);
  // The worse problem is named first.
  if (worseState(verdict.state, timeState) != verdict.state)
    verdict.problems.insert(verdict.problems.begin(), problem);
  else
    verdict.problems.push_back(problem);
  // Raised only after the comparison above, which needs the old state. "bypass on" with a critical
  // time of 2.5 s becomes Critical, with "response time 2.500 s" in front.
  verdict.state = worseState(verdict.state, timeState);
  return verdict;
}
