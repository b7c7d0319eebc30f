// Output formats of the probe. Device texts leave as UTF-8.
#include "tools/probe/ProbeOutput.h"

#include <cstdio>

#include "tools/probe/JsonText.h"
#include "protocol/StatusReading.h"
#include "protocol/StatusMetrics.h"

namespace {

// A device's text on a plugin line, between double quotes: no "|", which would
// start the performance data; its quotes and backslashes escaped, so it cannot
// close the quotes; control characters (C0, DEL, C1) as "\xNN", so it stays on
// its line and sends no terminal a command.
std::string pluginText(const std::string& utf8) {
  // Bytes are handled one at a time, and those matching no case below, such as the parts of other
  // multi-byte characters, are copied as they are. The name A|"B" therefore leaves as A/\"B\".
  std::string out;
  const auto hex = [&out](uint8_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", unsigned(code));
    out += text;
  };
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = uint8_t(utf8[i]);
    if (c == '|') {
      // Replaced rather than escaped: a backslash before it would still leave a bar in the line.
      out += '/';
    } else if (c == '\\' || c == '"') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == 0x7F) {
      hex(c);
    } else if (c == 0xC2 && i + 1 < utf8.size() && (uint8_t(utf8[i + 1]) & 0xE0) == 0x80) {
      // The mask accepts 0x80..0x9F only, so C2 85 becomes "\x85", while C2 A0 and above are
      // printable and pass through. The increment consumes the second byte, which would otherwise
      // be copied as well.
      hex(uint8_t(utf8[++i]));  // C1: 0xC2 then 0x80..0x9F in UTF-8
    } else {
      out += char(c);
    }
  }
  return out;
}

// Fixed notation with six decimals: 0.0123 gives "0.012300". No unit is added, because the result
// also serves as the maximum in a range, where only the number belongs.
std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// The separator goes in once the text holds something, so there is none at either end, and an
// empty list gives an empty string.
std::string join(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& p : parts) {
    if (!text.empty())
      text += separator;
    text += p;
  }
  return text;
}

// "127.0.0.1 "Studio" type 125: fan alarm" or "...: channel 1, automatic mode".
std::string deviceSummary(const ProbeResult& r, const ProbeVerdict& verdict) {
  std::string text = r.address;
  if (r.status) {
    if (!r.status->name.empty())
      text += " \"" + pluginText(r.status->name) + '"';
    text += " type " + std::to_string(r.status->type);
  }
  text += ": ";
  // This return also guards the dereference below: judgeProbe names a problem for every result
  // without a status, so a verdict without problems implies that r.status is set. The verdict must
  // therefore come from the same result.
  if (!verdict.problems.empty())
    return text + join(verdict.problems, ", ");
  const int channel = channelOf(*r.status);
  text += channel ? "channel " + std::to_string(channel) : std::string("no channel reported");
  if (r.status->has(StatusFlag::Auto))
    text += ", automatic mode";
  return text;
}

// The range is "warning;critical;minimum;maximum" after a leading semicolon. The default has no
// thresholds and runs from 0 to 1, which suits the flags: label "up" with value "1" gives
// up=1;;;0;1.
std::string perfValue(const std::string& label, const std::string& value,
                      const std::string& range = ";;;0;1") {
  const bool quote = label.find_first_of(" '=") != std::string::npos;
  return (quote ? "'" + label + "'" : label) + '=' + value + range;
}

std::string bit(bool on) { return on ? "1" : "0"; }

}  // namespace

// Uses the same judgement and thresholds as the lines of nagiosOutput, so the overall state cannot
// disagree with the states listed per device.
ProbeState overallState(const std::vector<ProbeResult>& results,
                        const ResponseThresholds& thresholds) {
  ProbeState state = ProbeState::Ok;
  for (const ProbeResult& r : results)
    state = worseState(state, judgeWithThresholds(r, thresholds).state);
  return state;
}

// Exactly one result gives a single line with the device's full performance data. Any other number
// gives a summary, only time and up for each device, and a line of detail for each. An empty list
// takes that second form too and reads "QSW OK - 0 devices: ...".
std::string nagiosOutput(const std::vector<ProbeResult>& results,
                         const ResponseThresholds& thresholds, std::chrono::milliseconds timeout) {
  const ProbeState overall = overallState(results, thresholds);
  // The time's thresholds go with it into the performance data, and its limit as
  // the maximum, as check_tcp gives it.
  const std::string timeRange =
      ";" + (thresholds.warning ? thresholds.warning->text : std::string()) + ";" +
      (thresholds.critical ? thresholds.critical->text : std::string()) + ";0;" +
      seconds(std::chrono::duration<double>(timeout).count());
  std::string head = std::string("QSW ") + probeStateName(overall) + " - ";
  std::vector<std::string> perf;
  if (results.size() == 1) {
    const ProbeResult& r = results.front();
    head += deviceSummary(r, judgeWithThresholds(r, thresholds));
    // With thresholds "1" and "2" and the default limit, a reply after 0.0123 s gives
    // time=0.012300s;1;2;0;2.000000. A threshold that is not set leaves its place empty but keeps
    // its semicolon, since the fields count by position.
    perf.push_back(perfValue("time", seconds(r.seconds) + "s", timeRange));
    perf.push_back(perfValue("up", bit(r.up())));
    // Without a status these values are left out rather than sent as 0, which would read as lost
    // signals or cleared alarms.
    if (r.status) {
      const StatusReply& s = *r.status;
      perf.push_back(perfValue("channel", std::to_string(channelOf(s)), ";;;0;2"));
      perf.push_back(perfValue("signal1", bit(s.signal1)));
      perf.push_back(perfValue("signal2", bit(s.signal2)));
      // Left out for a device that does not report its supplies, where a 0 would look like a
      // failed one.
      if (reportsPowerSupplies(s)) {
        perf.push_back(perfValue("power1", bit(s.power1)));
        perf.push_back(perfValue("power2", bit(s.power2)));
      }
      perf.push_back(perfValue("fan_alarm", bit(s.has(StatusFlag::FanAlarm))));
      perf.push_back(perfValue("temperature_alarm", bit(s.has(StatusFlag::TemperatureAlarm))));
      perf.push_back(perfValue("gpi", bit(s.has(StatusFlag::Gpi))));
      perf.push_back(perfValue("auto_mode", bit(s.has(StatusFlag::Auto))));
      perf.push_back(perfValue("bypass", bit(s.bypass)));
    }
    return head + " | " + join(perf, " ") + '\n';
  }

  // Indexed by the numeric value of ProbeState, so the enum must keep to 0..3. The judgement used
  // here never yields Unknown, so the three counts printed add up to the number of devices.
  int counts[4] = {0, 0, 0, 0};
  std::string details;
  int up = 0;
  for (const ProbeResult& r : results) {
    const ProbeVerdict verdict = judgeWithThresholds(r, thresholds);
    ++counts[int(verdict.state)];
    up += r.up() ? 1 : 0;
    details +=
        std::string(probeStateName(verdict.state)) + " - " + deviceSummary(r, verdict) + '\n';
    // The address in front keeps the labels of different devices apart.
    perf.push_back(perfValue(r.address + " time", seconds(r.seconds) + "s", timeRange));
    perf.push_back(perfValue(r.address + " up", bit(r.up())));
  }
  head += std::to_string(results.size()) +
          " devices: " + std::to_string(counts[int(ProbeState::Critical)]) + " critical, " +
          std::to_string(counts[int(ProbeState::Warning)]) + " warning, " +
          std::to_string(counts[int(ProbeState::Ok)]) + " ok";
  // Known only after the loop, yet placed first. The maximum is the number of devices, so three of
  // four answering gives up=3;;;0;4.
  perf.insert(perf.begin(),
              perfValue("up", std::to_string(up), ";;;0;" + std::to_string(results.size())));
  return head + " | " + join(perf, " ") + '\n' + details;
}

std::string jsonOutput(const std::vector<ProbeResult>& results) {
  JsonValue devices = JsonValue::array();
  for (const ProbeResult& r : results) {
    // Judged without response thresholds: a slow reply shows in reply_time but does not change the
    // state.
    const ProbeVerdict verdict = judgeProbe(r);
    JsonValue o = JsonValue::object();
    o["address"] = r.address;
    o["up"] = r.up();
    o["state"] = probeStateName(verdict.state);
    JsonValue problems = JsonValue::array();
    for (const std::string& p : verdict.problems)
      problems.append(p);
    o["problems"] = problems;
    o["reply_time"] = r.seconds;
    // A device without a status gets a reason and none of the keys below, so a reader must check
    // "up" before relying on them.
    if (!r.status) {
      o["reason"] = probeFailureName(r.failure);
      devices.append(o);
      continue;
    }
    const StatusReply& s = *r.status;
    o["type"] = int(s.type);
    o["name"] = s.name;
    o["info"] = s.info;
    o["channel"] = channelOf(s);
    o["signals"] = JsonValue::array({s.signal1, s.signal2});
    // A default JsonValue in place of the pair keeps "not reported" distinct from two supplies
    // that are off.
    o["supplies"] = reportsPowerSupplies(s) ? JsonValue::array({s.power1, s.power2}) : JsonValue();
    o["gpi"] = s.has(StatusFlag::Gpi);
    o["fan_alarm"] = s.has(StatusFlag::FanAlarm);
    o["temperature_alarm"] = s.has(StatusFlag::TemperatureAlarm);
    o["auto"] = s.has(StatusFlag::Auto);
    o["bypass"] = s.bypass;
    devices.append(o);
  }
  return devices.text();
}

std::string prometheusOutput(const std::vector<ProbeResult>& results, bool labelAddress) {
  std::vector<StatusSample> samples;
  samples.reserve(results.size());
  for (const ProbeResult& r : results) {
    StatusSample sample;
    if (labelAddress)
      sample.labels.emplace_back("address", r.address);
    // Passed on even when empty, so a device that did not answer still has its sample and its
    // probe time.
    sample.status = r.status;
    sample.probeSeconds = r.seconds;
    samples.push_back(std::move(sample));
  }
  return renderStatusMetrics(samples);
}
