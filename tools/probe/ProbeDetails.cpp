// Verbose lines of the plugin output.
#include "tools/probe/ProbeDetails.h"

#include <cstdio>

#include "protocol/Cp1251.h"
#include "protocol/StatusReading.h"

namespace {

const char* present(bool on) { return on ? "present" : "lost"; }
const char* onOff(bool on) { return on ? "on" : "off"; }

// Builds the first verbose line of a device. A probe without a status returns early with the
// failure text, the optional detail and the time spent, so everything below may dereference the
// status.
std::string decoded(const ProbeResult& r) {
  // Six decimals keep microseconds: 0.0123 prints as "0.012300 s". The text is made up front
  // because both the down line and the full line end with it.
  char time[32];
  std::snprintf(time, sizeof time, "%.6f s", r.seconds);
  std::string line = r.address + (r.resolved.empty() ? "" : " (" + r.resolved + ")") + ": ";
  if (!r.status) {
    line += std::string("down, ") + probeFailureText(r.failure);
    if (!r.detail.empty())
      line += " (" + r.detail + ")";
    return line + ", after " + time;
  }
  const StatusReply& s = *r.status;
  // Zero from channelOf counts as no channel, so it is worded rather than printed as a number.
  const int channel = channelOf(s);
  line += "type " + std::to_string(s.type) + ", " +
          (channel ? "channel " + std::to_string(channel) : std::string("no channel")) + ", " +
          (s.has(StatusFlag::Auto) ? "automatic" : "manual") + " mode, bypass " + onOff(s.bypass) +
          ", signal 1 " + present(s.signal1) + ", signal 2 " + present(s.signal2);
  // The power supply bits are shown only when the device reports them; otherwise "lost" could be
  // read as a failed supply on a unit that monitors none.
  if (reportsPowerSupplies(s))
    line += std::string(", power supply 1 ") + present(s.power1) + ", power supply 2 " +
            present(s.power2);
  else
    line += ", no power supply monitoring";
  line += std::string(", GPI ") + onOff(s.has(StatusFlag::Gpi)) + ", fan alarm " +
          onOff(s.has(StatusFlag::FanAlarm)) + ", temperature alarm " +
          onOff(s.has(StatusFlag::TemperatureAlarm)) + ", response " + time;
  return line;
}

// Builds the second line that -vv adds. The name and info are given as lengths in characters, not
// bytes, which keeps their text out of the output.
std::string raw(const ProbeResult& r) {
  if (!r.status)
    return r.address + ": no reply to show";
  const StatusReply& s = *r.status;
  // snprintf cuts a line that does not fit to 159 characters instead of writing past the buffer.
  char text[160];
  std::snprintf(text, sizeof text,
                "%s: flags 0x%02X, byte 2 0x%02X, byte 6 0x%02X, byte 91 0x%02X, name %d "
                "characters, info %d characters",
                r.address.c_str(), s.flags, s.byte2, s.byte6, s.byte91, int(utf8Length(s.name)),
                int(utf8Length(s.info)));
  return text;
}

}  // namespace

// Each line ends in its own newline, and the devices keep the order of the results.
std::string probeDetails(const std::vector<ProbeResult>& results, int verbosity) {
  std::string text;
  if (verbosity <= 0)
    return text;
  for (const ProbeResult& r : results) {
    text += decoded(r) + '\n';
    if (verbosity >= 2)
      text += raw(r) + '\n';
  }
  return text;
}
