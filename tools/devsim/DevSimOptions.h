// Command-line options of qsw-devsim, and the lines of its scripts, which take
// the same state and fault options at given moments.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "tools/devsim/DevSim.h"

struct DevSimOptions {
  std::string address = "127.0.0.1";
  uint32_t count = 1;  // devices on consecutive addresses from Address on
  uint16_t port = 10001;
  DevSimState state;
  DevSimFaults faults;
  bool animate = false;
  uint32_t animateIntervalMs = 2000;
  std::optional<uint32_t> seed;  // random animation steps; none = the fixed cycle
  std::string scriptPath;
  bool verbose = false;
  bool help = false;
  bool version = false;
};

// Parses the arguments that follow the program name. False with a message in
// error when an option is unknown, lacks its value or has a bad one.
bool parseDevSimArgs(const std::vector<std::string>& args, DevSimOptions& options,
                     std::string& error);

std::string devSimUsage();

// The count consecutive IPv4 addresses that start at first, in dotted-quad form;
// false with a message when the range runs past 255.255.255.255.
bool devSimAddressRange(const std::string& first, uint32_t count,
                        std::vector<std::string>& addresses, std::string& error);

enum class SettingKind { None, State, Fault };

// Whether an option sets the device's state, its faults, or is no setting at all.
SettingKind devSimSettingKind(const std::string& option);

// Applies one state or fault option with its value ("" for a switch given bare).
bool applyDevSimSetting(const std::string& option, const std::string& value, DevSimState& state,
                        DevSimFaults& faults, std::string& error);

// A script line: "<ms> <option> [value]" waits ms after the previous step, then
// applies the option (the rest of the line is its value, so names may hold
// spaces); "repeat" starts again from the top. Blank lines and "#" lines are skipped.
struct DevSimScriptStep {
  uint32_t delayMs = 0;
  std::string option;
  std::string value;
  bool repeat = false;
};

// Reads and checks a whole script; false with "line N: ..." in error.
bool parseDevSimScript(std::istream& in, std::vector<DevSimScriptStep>& steps, std::string& error);
