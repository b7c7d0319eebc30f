// The qsw_ metric families, written family by family so that the samples of all
// devices stand under one HELP and TYPE line, as the exposition format requires.
#include "protocol/StatusMetrics.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <functional>

#include "protocol/DeviceTypes.h"
#include "protocol/StatusReading.h"

namespace {

using Labels = std::vector<std::pair<std::string, std::string>>;

// Turns probe results into metrics text. renderStatusMetrics walks a table of Family entries; the
// function in an entry picks one number out of a StatusSample or gives none, and the loop makes a
// line of it with labelText and number. Label values pass through escapeLabelValue here in
// labelText, so callers hand over raw text and must not escape it first. A missing value is left
// out and not written as 0, which would read as a real state.
std::string labelText(const Labels& labels) {
  if (labels.empty())
    return {};
  std::string text = "{";
  for (const auto& [name, value] : labels) {
    // The brace alone makes the length 1, so a comma goes before every label but the first.
    if (text.size() > 1)
      text += ',';
    text += name + "=\"" + escapeLabelValue(value) + '"';
  }
  return text + '}';
}

// The render loop takes one sample per entry of variants, so a family without extra labels still
// needs one empty set, {{}}; an empty list would write nothing. The index passed to value is the
// position in variants.
struct Family {
  const char* name;
  const char* help;
  // Extra labels of each sample a device has in the family (the input or supply number).
  std::vector<Labels> variants;
  // The value of one sample, or none when the device has no such sample.
  std::function<std::optional<double>(const StatusSample&, size_t variant)> value;
};

std::optional<double> flag(const StatusSample& s, uint8_t bit) {
  if (!s.status)
    return std::nullopt;
  return s.status->has(bit) ? 1 : 0;
}

}  // namespace

std::string metricValue(double value) {
  if (std::isnan(value))
    return "NaN";
  if (std::isinf(value))
    return value > 0 ? "+Inf" : "-Inf";
  // std::to_chars without a precision gives the shortest digits that round-trip;
  // the form follows Go's strconv 'g' with precision -1, which the Go client uses.
  char text[64];
  const auto scientific =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  const std::string_view digits(text, size_t(scientific.ptr - text));
  const size_t e = digits.find('e');
  int exponent = 0;
  std::from_chars(digits.data() + e + (digits[e + 1] == '+' ? 2 : 1), digits.data() + digits.size(),
                  exponent);
  if (exponent < -4 || exponent >= 6)
    return std::string(digits);
  const auto fixed = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, size_t(fixed.ptr - text));
}

std::string escapeLabelValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  // The text "\xNN" (its backslash escaped in turn) in place of a control.
  const auto control = [&out](unsigned code) {
    // At most five characters and the end mark, since code comes from a single byte: 0x0A gives
    // two backslashes and x0a.
    char text[8];
    std::snprintf(text, sizeof text, "\\\\x%02x", code);
    out += text;
  };
  for (size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    // C1 controls are two bytes in UTF-8: 0xC2 then 0x80-0x9F.
    if (c == 0xC2 && i + 1 < value.size() &&
        (static_cast<unsigned char>(value[i + 1]) & 0xE0) == 0x80) {
      // The ++i consumes the second byte, which would otherwise be copied on the next pass. Bytes
      // C2 85 come out as x85, while C2 A0, a no-break space, fails the mask test and is kept
      // whole.
      control(static_cast<unsigned char>(value[++i]));
    } else if (c < 0x20 || c == 0x7F) {
      control(c);
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += char(c);
    }
  }
  return out;
}

std::string renderStatusMetrics(const std::vector<StatusSample>& samples) {
  const auto when = [](bool b) { return std::optional<double>(b ? 1 : 0); };
  const std::vector<Family> families = {
      {"qsw_up",
       "1 when the device answered with a valid status reply, else 0.",
       {{}},
       [&](const StatusSample& s, size_t) { return when(s.status.has_value()); }},
      {"qsw_probe_duration_seconds",
       "How long the probe of the device took.",
       {{}},
       [](const StatusSample& s, size_t) { return s.probeSeconds; }},
      {"qsw_channel",
       "Input channel switched through to the output: 1, 2, or 0 when the device names neither.",
       {{}},
       [](const StatusSample& s, size_t) -> std::optional<double> {
         if (!s.status)
           return std::nullopt;
         return channelOf(*s.status);
       }},
      {"qsw_signal_present",
       "1 while the input signal is present.",
       {{{"input", "1"}}, {{"input", "2"}}},
       [&](const StatusSample& s, size_t v) -> std::optional<double> {
         if (!s.status)
           return std::nullopt;
         return when(v == 0 ? s.status->signal1 : s.status->signal2);
       }},
      {"qsw_power_present",
       "1 while the power supply is present (types 20 and 21 report no supplies).",
       {{{"supply", "1"}}, {{"supply", "2"}}},
       [&](const StatusSample& s, size_t v) -> std::optional<double> {
         if (!s.status || !reportsPowerSupplies(*s.status))
           return std::nullopt;
         return when(v == 0 ? s.status->power1 : s.status->power2);
       }},
      {"qsw_fan_alarm",
       "1 while the device reports a fan alarm.",
       {{}},
       [](const StatusSample& s, size_t) { return flag(s, StatusFlag::FanAlarm); }},
      {"qsw_temperature_alarm",
       "1 while the device reports a temperature alarm.",
       {{}},
       [](const StatusSample& s, size_t) { return flag(s, StatusFlag::TemperatureAlarm); }},
      {"qsw_gpi",
       "1 while the general-purpose input is set.",
       {{}},
       [](const StatusSample& s, size_t) { return flag(s, StatusFlag::Gpi); }},
      {"qsw_auto_mode",
       "1 while the device switches channels on its own (automatic mode).",
       {{}},
       [](const StatusSample& s, size_t) { return flag(s, StatusFlag::Auto); }},
      {"qsw_bypass",
       "1 while bypass is on.",
       {{}},
       [](const StatusSample& s, size_t) { return flag(s, StatusFlag::Bypass); }},
  };

  std::string text;
  for (const Family& family : families) {
    std::string lines;
    for (const StatusSample& sample : samples) {
      for (size_t v = 0; v < family.variants.size(); ++v) {
        const std::optional<double> value = family.value(sample, v);
        if (!value)
          continue;
        Labels labels = sample.labels;
        labels.insert(labels.end(), family.variants[v].begin(), family.variants[v].end());
        lines += family.name + labelText(labels) + ' ' + metricValue(*value) + '\n';
      }
    }
    if (lines.empty())
      continue;
    text += std::string("# HELP ") + family.name + ' ' + family.help + '\n';
    text += std::string("# TYPE ") + family.name + " gauge\n";
    text += lines;
  }

  // Model and name as labels of a constant 1, the usual form of text a device
  // reports: the model as the panel shows it, and its code.
  std::string info;
  for (const StatusSample& sample : samples) {
    if (!sample.status)
      continue;
    Labels labels = sample.labels;
    labels.emplace_back("model", deviceTypeLabel(sample.status->type));
    labels.emplace_back("model_code", std::to_string(sample.status->type));
    labels.emplace_back("name", sample.status->name);
    labels.emplace_back("info", sample.status->info);
    info += "qsw_device_info" + labelText(labels) + " 1\n";
  }
  if (!info.empty())
    text +=
        "# HELP qsw_device_info Model, model code, name and info text the device reports.\n"
        "# TYPE qsw_device_info gauge\n" +
        info;
  return text;
}
