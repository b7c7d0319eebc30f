// The exposition text of device states, as the probe, the exporter and a panel
// with row labels would write it.
#include <gtest/gtest.h>

#include <limits>

#include "ProbeTestSupport.h"
#include "protocol/DeviceStatus.h"
#include "protocol/StatusMetrics.h"

namespace {

// Derives bypass from the flags so that the two cannot disagree: 0x3B gives true and 0xC2 false.
// The inputs are deliberately uneven, signal 1 present and signal 2 absent, so that swapped inputs
// would show in the text.
DeviceStatus device(uint8_t type, uint8_t flags, QString name) {
  DeviceStatus f;
  f.type = type;
  f.flags = flags;
  f.bypass = (flags & StatusFlag::Bypass) != 0;
  f.signal1 = true;
  f.signal2 = false;
  f.power1 = true;
  f.power2 = true;
  f.name = std::move(name);
  return f;
}

// The search resumes one character after each hit, so overlapping matches count too.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

}  // namespace

TEST(StatusMetrics, RowsOfAPanelShareOneHeaderPerFamily) {
  // Row 1 never gets a status, which is what marks it as down: it must appear in qsw_up with 0 and
  // in no other family.
  std::vector<StatusSample> rows(3);
  rows[0].labels = {{"row", "0"}, {"address", "10.1.1.1"}};
  // The low two bits of 0xC2 are binary 10, hence channel 2 in the expected text. In row 2, 0x3B
  // ends in binary 11, which must come out as channel 0.
  rows[0].status = device(125, 0xC2, QString::fromUtf8("Пульт"));  // channel 2, GPI, auto
  rows[1].labels = {{"row", "1"}, {"address", "10.1.1.2"}};        // down
  rows[2].labels = {{"row", "2"}, {"address", "10.1.1.3"}};
  // Alarms, bypass, channel bits 3; a name with quote, backslash and controls (C0, C1).
  rows[2].status = device(21, 0x3B, QStringLiteral("a\"b\\c\nd\r\x1b\x07") + QChar(0x98));
  const std::string text = renderStatusMetrics(rows);

  // The exposition format allows one TYPE line per metric name, however many rows have samples.
  // Matching from "# TYPE " to the line's end keeps a longer name from being counted for a shorter
  // one.
  for (const char* family :
       {"qsw_up", "qsw_channel", "qsw_signal_present", "qsw_power_present", "qsw_fan_alarm",
        "qsw_temperature_alarm", "qsw_gpi", "qsw_auto_mode", "qsw_bypass", "qsw_device_info"})
    EXPECT_EQ(count(text, std::string("# TYPE ") + family + " gauge\n"), 1u) << family;
  EXPECT_EQ(count(text, "qsw_probe_duration_seconds"), 0u) << "no probe, no duration";

  // Parts that span several lines also prove order and absence. The qsw_channel part has row 2
  // directly after row 0, so nothing was written for row 1. The power part runs straight into the
  // next "# HELP", so row 2 has no power sample after row 0's.
  const std::string expected[] = {
      "qsw_up{row=\"0\",address=\"10.1.1.1\"} 1\nqsw_up{row=\"1\",address=\"10.1.1.2\"} 0\n"
      "qsw_up{row=\"2\",address=\"10.1.1.3\"} 1\n",
      "qsw_channel{row=\"0\",address=\"10.1.1.1\"} 2\nqsw_channel{row=\"2\",address=\"10.1.1.3\"} "
      "0\n",
      "qsw_signal_present{row=\"0\",address=\"10.1.1.1\",input=\"2\"} 0\n",
      "qsw_power_present{row=\"0\",address=\"10.1.1.1\",supply=\"2\"} 1\n# HELP",  // none for type
                                                                                   // 21
      "qsw_fan_alarm{row=\"0\",address=\"10.1.1.1\"} "
      "0\nqsw_fan_alarm{row=\"2\",address=\"10.1.1.3\"} 1\n",
      "qsw_temperature_alarm{row=\"2\",address=\"10.1.1.3\"} 1\n",
      "qsw_gpi{row=\"0\",address=\"10.1.1.1\"} 1\nqsw_gpi{row=\"2\",address=\"10.1.1.3\"} 0\n",
      "qsw_auto_mode{row=\"0\",address=\"10.1.1.1\"} "
      "1\nqsw_auto_mode{row=\"2\",address=\"10.1.1.3\"} 0\n",
      "qsw_bypass{row=\"0\",address=\"10.1.1.1\"} 0\nqsw_bypass{row=\"2\",address=\"10.1.1.3\"} "
      "1\n",
      "qsw_device_info{row=\"0\",address=\"10.1.1.1\",model=\"KVR-125\",model_code=\"125\",name="
      "\"Пульт\",info=\"\"} 1\n",
      "qsw_device_info{row=\"2\",address=\"10.1.1.3\",model=\"DHK-4021\",model_code=\"21\",name="
      // Controls become the text \xNN, whose backslash is escaped in turn.
      "\"a\\\"b\\\\c\\\\x0ad\\\\x0d\\\\x1b\\\\x07\\\\x98\",info="
      "\"\"} 1\n",
  };
  for (const std::string& part : expected)
    EXPECT_NE(text.find(part), std::string::npos) << part << "\nin\n" << text;
  // The comparisons above have already run and still count here. Without this check
  // expectValidExposition would return silently, and the missing promtool pass would go unnoticed.
  if (promtoolPath().empty())
    GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
  expectValidExposition(text);
}

TEST(StatusMetrics, NothingToSayIsAnEmptyText) { EXPECT_EQ(renderStatusMetrics({}), ""); }

// Values are written as Prometheus's Go client writes them (strconv 'g', -1):
// the shortest text that reads back as the same double.
TEST(StatusMetrics, ValuesAreWrittenAsTheGoClientWritesThem) {
  // The pairs sit on both sides of each switch to exponent form: 0.0001 has exponent -4 and stays
  // plain, while 0.00005 has -5 and becomes 5e-05. At the upper end 123456 has exponent 5 and
  // stays plain, while 1234567 has 6 and does not.
  const std::pair<double, const char*> cases[] = {
      {0, "0"},
      {1, "1"},
      {-1, "-1"},
      {0.03, "0.03"},
      {0.1 + 0.2, "0.30000000000000004"},
      {2.5, "2.5"},
      {0.0001, "0.0001"},
      {0.00005, "5e-05"},
      {123456, "123456"},
      {1234567, "1.234567e+06"},
      {18874368, "1.8874368e+07"},
      {1.7673e9, "1.7673e+09"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  // Comparing text lets NaN be checked like the rest, as a NaN never equals itself as a number.
  for (const auto& [value, text] : cases)
    EXPECT_EQ(metricValue(value), text) << text;
  // Exact equality is intended: the text must read back as the same double, down to the smallest
  // normal one.
  for (const double value : {0.029999999999999999, 1.0 / 3, 6.02214076e23, 2.2250738585072014e-308})
    EXPECT_EQ(std::stod(metricValue(value)), value) << metricValue(value);
}
