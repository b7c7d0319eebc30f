// Option parsing of qsw-devsim. The state and fault options live in one table so
// that the command line and the script lines accept exactly the same settings.
#include "tools/devsim/DevSimOptions.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <functional>

#include "tools/devsim/DevSimWire.h"
#include "tools/devsim/Utf8To1251.h"

namespace {

// Decimal, with an optional minus sign, or hexadecimal behind "0x".
bool parseNumber(const std::string& text, long long min, long long max, long long& value) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && digits[0] == '-') {
    // The sign is taken off before the prefix is looked at, so "-0x10" gives -16. A second minus
    // fails below, because from_chars takes no sign for an unsigned type.
    negative = true;
    digits.remove_prefix(1);
  }
  int base = 10;
  // A bare "0x" is too short to count as hexadecimal. It is read as decimal, stops at the x and is
  // refused by the end check.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  if (digits.empty())
    return false;
  unsigned long long magnitude = 0;
  const auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  // The end check refuses trailing text such as "12ab". The 2^62 limit lets the magnitude and its
  // negative both fit a long long, so the casts below cannot overflow.
  if (ec != std::errc() || end != digits.data() + digits.size() || magnitude > (1ull << 62))
    return false;
  // The value is stored even when it is out of range, so callers must go by the result: "300" for
  // 0 to 255 leaves 300 behind and returns false.
  value = negative ? -(long long)magnitude : (long long)magnitude;
  return value >= min && value <= max;
}

bool numberFor(const std::string& option, const std::string& text, long long min, long long max,
               long long& value, std::string& error) {
  if (parseNumber(text, min, max, value))
    return true;
  error = option + ": expected a number from " + std::to_string(min) + " to " +
          std::to_string(max) + ", got '" + text + "'";
  return false;
}

using ApplyOption = std::function<bool(const std::string& option, const std::string& value,
                                       DevSimState&, DevSimFaults&, std::string& error)>;

// One row of the settings table. The kind must match the struct that apply writes to: the script
// player hands over a throwaway for the other one, so a fault marked as State would be set there
// and lost.
struct DevSimSetting {
  const char* name;
  SettingKind kind;
  bool isSwitch;  // takes no value on the command line; "0" or "1" in a script
  ApplyOption apply;
};

// The returned function holds a pointer to member, not an object, so one table row serves
// whichever DevSimState is passed in. The range of 0 to 255 makes the narrowing cast exact.
ApplyOption byteField(uint8_t DevSimState::*field) {
  return [field](const std::string& option, const std::string& value, DevSimState& state,
                 DevSimFaults&, std::string& error) {
    long long n;
    if (!numberFor(option, value, 0, 255, n, error))
      return false;
    state.*field = uint8_t(n);
    return true;
  };
}

ApplyOption textField(std::string DevSimState::*field, size_t limit) {
  return [field, limit](const std::string& option, const std::string& value, DevSimState& state,
                        DevSimFaults&, std::string& error) {
    // The text is converted before it is measured because the limit counts code page bytes. Forty
    // Cyrillic letters take 80 bytes in UTF-8 but 40 in code page 1251, which is within the 65
    // allowed for a name. Text that is too long is refused, not cut, and the field keeps its old
    // value.
    std::string bytes = utf8To1251(value);
    if (bytes.size() > limit) {
      error = option + ": at most " + std::to_string(limit) + " characters, got " +
              std::to_string(bytes.size());
      return false;
    }
    state.*field = std::move(bytes);
    return true;
  };
}

ApplyOption switchField(bool DevSimFaults::*field) {
  return [field](const std::string& option, const std::string& value, DevSimState&,
                 DevSimFaults& faults, std::string& error) {
    // Empty means on because a switch arrives without a value from the command line, and from a
    // script line that gives none. The "0" that turns a fault off again can come only from a
    // script, as parseDevSimArgs refuses values for switches.
    if (value.empty() || value == "1")
      faults.*field = true;
    else if (value == "0")
      faults.*field = false;
    else {
      error = option + ": expected 0 or 1, got '" + value + "'";
      return false;
    }
    return true;
  };
}

// T is deduced from the field, and the cast is exact only while the row's bounds fit it. That is
// why the rows with a minimum of -1 belong to int fields and the uint32_t ones start at 0.
template <typename T>
ApplyOption faultNumber(T DevSimFaults::*field, long long min, long long max) {
  return [field, min, max](const std::string& option, const std::string& value, DevSimState&,
                           DevSimFaults& faults, std::string& error) {
    long long n;
    if (!numberFor(option, value, min, max, n, error))
      return false;
    faults.*field = T(n);
    return true;
  };
}

const std::vector<DevSimSetting>& settings() {
  using K = SettingKind;
  // Built on the first call and constant from then on, so the pointers findSetting returns stay
  // valid. A row added here is accepted by both the command line and scripts, but the help text
  // has to be extended by hand.
  static const std::vector<DevSimSetting> table = {
      {"--type", K::State, false, byteField(&DevSimState::devType)},
      {"--name", K::State, false, textField(&DevSimState::name, DevSimNameSize)},
      {"--info", K::State, false, textField(&DevSimState::info, DevSimInfoSize)},
      {"--flags", K::State, false, byteField(&DevSimState::flags)},
      {"--signal1", K::State, false, byteField(&DevSimState::signal1)},
      {"--signal2", K::State, false, byteField(&DevSimState::signal2)},
      {"--power1", K::State, false, byteField(&DevSimState::power1)},
      {"--power2", K::State, false, byteField(&DevSimState::power2)},
      {"--b1", K::State, false, byteField(&DevSimState::statusB1)},
      {"--b2", K::State, false, byteField(&DevSimState::statusB2)},
      {"--b6", K::State, false, byteField(&DevSimState::statusB6)},
      {"--b91", K::State, false, byteField(&DevSimState::statusB91)},
      {"--silent", K::Fault, true, switchField(&DevSimFaults::silent)},
      {"--close-after", K::Fault, false,
       faultNumber(&DevSimFaults::closeAfterReplies, -1, 1000000000)},
      {"--length-byte", K::Fault, false, faultNumber(&DevSimFaults::lengthByte, -1, 255)},
      {"--bad-checksum", K::Fault, true, switchField(&DevSimFaults::badChecksum)},
      {"--delay", K::Fault, false, faultNumber(&DevSimFaults::replyDelayMs, 0, 3600000)},
      {"--drip", K::Fault, false, faultNumber(&DevSimFaults::dripIntervalMs, 0, 60000)},
      {"--refuse", K::Fault, true, switchField(&DevSimFaults::refuseConnections)},
      {"--close-after-bytes", K::Fault, false,
       faultNumber(&DevSimFaults::closeAfterBytes, -1, 1000000000)},
      {"--reset", K::Fault, true, switchField(&DevSimFaults::resetLinks)},
      {"--garbage", K::Fault, true, switchField(&DevSimFaults::garbage)},
      {"--read-nothing", K::Fault, true, switchField(&DevSimFaults::readNothing)},
      {"--flood", K::Fault, true, switchField(&DevSimFaults::flood)},
  };
  return table;
}

// Names must match in full. Options handled outside the table, such as --port or --verbose, give
// null, which is what keeps them out of scripts.
const DevSimSetting* findSetting(const std::string& option) {
  for (const DevSimSetting& s : settings())
    if (option == s.name)
      return &s;
  return nullptr;
}

}  // namespace

SettingKind devSimSettingKind(const std::string& option) {
  const DevSimSetting* s = findSetting(option);
  return s ? s->kind : SettingKind::None;
}

// Changes either state or faults, depending on the option, and leaves the other alone. On failure
// neither is changed and error says why; on success error is not touched.
bool applyDevSimSetting(const std::string& option, const std::string& value, DevSimState& state,
                        DevSimFaults& faults, std::string& error) {
  const DevSimSetting* s = findSetting(option);
  if (!s) {
    error = "unknown option '" + option + "'";
    return false;
  }
  return s->apply(option, value, state, faults, error);
}

// Options take effect in the order given, so a later one replaces an earlier one, and after a
// failure the options may be partly filled. Help and version only set a flag: the remaining
// arguments are still checked, so "--help --bogus" is an error. Checks that involve two options
// wait until the loop is over, as they may come in either order.
bool parseDevSimArgs(const std::vector<std::string>& args, DevSimOptions& options,
                     std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    std::optional<std::string> inlineValue;  // --option=value
    if (option.rfind("--", 0) == 0) {
      // The split is at the first equals sign, so "--name=a=b" gives the value "a=b". Short
      // options are not split, which leaves "-v=1" unknown.
      if (const size_t eq = option.find('='); eq != std::string::npos) {
        inlineValue = option.substr(eq + 1);
        option.resize(eq);
      }
    }
    const DevSimSetting* setting = findSetting(option);
    // Each option that takes no value must be listed here or marked in the table, or it would
    // swallow the argument after it. As switches never look ahead, the 0 in "--silent 0" is read
    // as an option of its own and refused.
    const bool isSwitch = (setting && setting->isSwitch) || option == "--animate" ||
                          option == "--verbose" || option == "-v" || option == "--help" ||
                          option == "-h" || option == "--version" || option == "-V";
    const bool known = setting || isSwitch || option == "--listen" || option == "--count" ||
                       option == "--port" || option == "--interval" || option == "--seed" ||
                       option == "--script";
    if (!known) {
      error = "unknown option '" + args[i] + "'";
      return false;
    }
    std::string value;
    if (isSwitch) {
      if (inlineValue) {
        error = option + " takes no value";
        return false;
      }
    } else if (inlineValue) {
      // The value may be empty: "--name=" passes empty text on, while a number option refuses it.
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like. This lets "--close-after -1" work, but
      // also makes "--name --silent" a device named "--silent".
      value = args[++i];
    } else {
      error = option + " needs a value";
      return false;
    }

    long long n;
    if (setting) {
      if (!setting->apply(option, value, options.state, options.faults, error))
        return false;
    } else if (option == "--listen") {
      in_addr unused{};
      // inet_pton wants all four decimal parts, so "localhost" and "127.1" are refused. Only the
      // verdict is used; the address is kept as text.
      if (inet_pton(AF_INET, value.c_str(), &unused) != 1) {
        error = "--listen: '" + value + "' is not an IPv4 address in dotted-quad form";
        return false;
      }
      options.address = value;
    } else if (option == "--count") {
      if (!numberFor(option, value, 1, 65536, n, error))
        return false;
      options.count = uint32_t(n);
    } else if (option == "--port") {
      if (!numberFor(option, value, 1, 65535, n, error))
        return false;
      options.port = uint16_t(n);
    } else if (option == "--interval") {
      if (!numberFor(option, value, 10, 3600000, n, error))
        return false;
      options.animateIntervalMs = uint32_t(n);
    } else if (option == "--seed") {
      // The upper bound is the largest uint32_t. The main program adds each device's index to the
      // seed and the sum wraps, so after 4294967295 the second device gets seed 0.
      if (!numberFor(option, value, 0, 4294967295ll, n, error))
        return false;
      options.seed = uint32_t(n);
    } else if (option == "--script") {
      if (value.empty()) {
        error = "--script needs a file name";
        return false;
      }
      options.scriptPath = value;
    } else if (option == "--animate") {
      options.animate = true;
    } else if (option == "--verbose" || option == "-v") {
      options.verbose = true;
    } else if (option == "--version" || option == "-V") {
      options.version = true;
    } else {
      // Only --help and -h get this far, since unknown options were turned away above. A new
      // switch outside the table needs a branch before this one, or it would show the help.
      options.help = true;
    }
  }
  std::vector<std::string> unused;
  if (!devSimAddressRange(options.address, options.count, unused, error))
    return false;
  // The main loop would run both on the same devices, so this check is what keeps them apart.
  if (options.animate && !options.scriptPath.empty()) {
    error = "--animate and --script cannot be used together";
    return false;
  }
  return true;
}

bool devSimAddressRange(const std::string& first, uint32_t count,
                        std::vector<std::string>& addresses, std::string& error) {
  in_addr start{};
  if (inet_pton(AF_INET, first.c_str(), &start) != 1) {
    error = "'" + first + "' is not an IPv4 address in dotted-quad form";
    return false;
  }
  const uint64_t base = ntohl(start.s_addr);
  if (count == 0 || base + count - 1 > 0xFFFFFFFFull) {
    error = "--count: " + std::to_string(count) + " addresses from " + first +
            " run past 255.255.255.255";
    return false;
  }
  // Cleared only after the checks, so a failed call leaves the caller's list as it was.
  addresses.clear();
  addresses.reserve(count);
  // The counter is 64 bits wide because the end may be 2^32, which a 32-bit counter could never
  // reach.
  for (uint64_t a = base; a < base + count; ++a) {
    in_addr address{htonl(uint32_t(a))};
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, text, sizeof text);
    addresses.emplace_back(text);
  }
  return true;
}

bool parseDevSimScript(std::istream& in, std::vector<DevSimScriptStep>& steps, std::string& error) {
  // Each setting is tried on these throwaway objects, so a bad value is reported with its line
  // before a device starts. The script player depends on this, as it ignores errors when it
  // applies a step.
  DevSimState scratchState;
  DevSimFaults scratchFaults;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const auto fail = [&](const std::string& why) {
      error = "line ";
      error += std::to_string(number);
      error += ": ";
      error += why;
      return false;
    };
    // getline removes only the newline. Without this, "repeat" in a file with CRLF line ends would
    // not match.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const size_t start = line.find_first_not_of(" \t");
    // A '#' starts a comment only as the first character that is not blank. In "1000 --name Hall
    // #2" it belongs to the name.
    if (start == std::string::npos || line[start] == '#')
      continue;
    std::string rest = line.substr(start);
    // With trailing blanks gone, a blank found after the delay or the option is sure to have text
    // behind it, so the searches for the option and the value below cannot come up empty.
    if (rest.find_last_not_of(" \t") != std::string::npos)
      rest.resize(rest.find_last_not_of(" \t") + 1);
    if (rest == "repeat") {
      // Lines after a repeat are still checked and stored, but the player returns to the first
      // step here and does not reach them.
      DevSimScriptStep step;
      step.repeat = true;
      steps.push_back(step);
      continue;
    }
    const size_t delayEnd = rest.find_first_of(" \t");
    if (delayEnd == std::string::npos)
      return fail("expected '<ms> <option> [value]' or 'repeat'");
    long long delay;
    if (!parseNumber(rest.substr(0, delayEnd), 0, 3600000, delay))
      return fail(std::string("'")
                      .append(rest, 0, delayEnd)
                      .append("' is not a delay in milliseconds (0 to 3600000)"));
    const size_t optionStart = rest.find_first_not_of(" \t", delayEnd);
    const size_t optionEnd = rest.find_first_of(" \t", optionStart);
    DevSimScriptStep step;
    step.delayMs = uint32_t(delay);
    // When nothing follows the option, optionEnd is npos and the length is huge; substr then stops
    // at the end of the text.
    step.option = rest.substr(optionStart, optionEnd - optionStart);
    // Blanks before the value are skipped and those inside it are kept, so a name may hold several
    // words.
    if (optionEnd != std::string::npos)
      step.value = rest.substr(rest.find_first_not_of(" \t", optionEnd));
    const DevSimSetting* setting = findSetting(step.option);
    if (!setting)
      return fail("'" + step.option + "' is not a state or fault option");
    // The text options would accept an empty value, so this check is what stops a script line from
    // clearing a name.
    if (!setting->isSwitch && step.value.empty())
      return fail(step.option + " needs a value");
    std::string why;
    if (!setting->apply(step.option, step.value, scratchState, scratchFaults, why))
      return fail(why);
    steps.push_back(step);
  }
  // Catches an empty file as well as one that holds only repeats, which would give the player
  // nothing to apply.
  if (std::none_of(steps.begin(), steps.end(),
                   [](const DevSimScriptStep& s) { return !s.repeat; })) {
    error = "the script has no steps";
    return false;
  }
  return true;
}

// The text is printed as it stands. Its defaults, ranges and option names are not derived from
// settings() or parseDevSimArgs, so a change there has to be made here too.
std::string devSimUsage() {
  return R"(Usage: qsw-devsim [options]

A simulated 2x1 switcher for trying out and testing the panel. It listens on
TCP, answers every request with a 93-byte status reply built from its state,
applies control and set-name requests, and sends nothing back for the
end-of-connection request. It runs until SIGINT or SIGTERM.

Options:

Where to listen:
  --listen ADDR       IPv4 address to listen on (default 127.0.0.1)
  --count N           serve N devices on consecutive addresses from ADDR on
                      (default 1; 127.0.1.1 with 1000 ends at 127.0.4.232).
                      Each device keeps a state of its own; the state and fault
                      options, the animation and the script apply to every one.
  --port N            TCP port (default 10001)

State (numbers are decimal or 0x-hex bytes, 0..255):
  --type N            device type code, reply byte 3 (default 125)
  --name TEXT         device name, UTF-8; sent in code page 1251, at most 65
                      characters (characters the code page lacks become '?')
  --info TEXT         info text, at most 16 characters, converted like the name
  --flags N           reply byte 9 (default 1): bits 0-1 channel (1 or 2),
                      bit 2 signal 2 yellow, 3 bypass, 4 fan alarm,
                      5 temperature alarm, 6 GPI, 7 automatic mode
  --signal1 0|1       input signal 1 present (default 1)
  --signal2 0|1       input signal 2 present (default 1)
  --power1 0|1        power supply 1 present (default 1)
  --power2 0|1        power supply 2 present (default 1)
  --b1 N, --b2 N, --b6 N, --b91 N
                      the raw reply bytes 1, 2, 6 and 91 (default 0)

Faults:
  --silent            read requests but never answer
  --close-after N     close each link after N replies (0 = at once; -1 = never)
  --length-byte N     send N as the reply's length byte, then N bytes of the
                      reply cut short or padded with zeros (-1 = normal 92)
  --bad-checksum      send replies with the checksum off by one
  --delay MS          wait MS milliseconds before each reply
  --drip MS           send replies one byte at a time, MS milliseconds apart
  --refuse            do not listen: connection attempts are refused
  --close-after-bytes N
                      close the link once N bytes of a reply have gone out
                      (0 = before its length byte; -1 = never)
  --reset             links that a fault above closes are reset (RST) instead
                      of closed in order
  --garbage           answer each request with 256 bytes of noise
  --read-nothing      never read requests (they stay in a small receive
                      buffer) and never answer
  --flood             send noise without pause instead of replies

Life:
  --animate           change the state every couple of seconds: channel
                      changes, fan and temperature alarms, GPI, loss of a
                      signal or a power supply, each undone later
  --interval MS       time between animation steps (default 2000)
  --seed N            pick animation steps at random from seed N instead of
                      the fixed cycle (the same seed gives the same run)
  --script FILE       apply state and fault options at set times instead;
                      each line is "<ms> <option> [value]": wait ms after the
                      previous line, then apply the option as given on the
                      command line (switches take 0 or 1, bare means 1; the
                      rest of the line is the value, so names may hold
                      spaces). "repeat" starts again from the top; blank lines
                      and lines beginning with '#' are skipped. Example:
                        1000 --flags 2
                        2000 --signal1 0
                        2000 --silent
                        3000 --silent 0
                        0 --signal1 1
                        repeat

Other:
  -v, --verbose       print each received frame in hex and each change made
  -h, --help          show this text and exit
  -V, --version       show the version and exit

Requests with a bad checksum are recorded and answered with the status but not
acted on. Noise never holds the byte 92, so it never passes for a reply. Options may also be written as --option=value.
Exit status: 0 after SIGINT or SIGTERM, 1 when the address cannot be listened
on, 2 for bad options or a script that cannot be read or is wrong.
)";
}
