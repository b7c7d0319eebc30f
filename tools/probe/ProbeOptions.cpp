// Option parsing with the probe's OptionParser, so that neither program loads Qt
// for it; bad usage ends with the plugin convention's UNKNOWN and exit code 3.
#include "tools/probe/ProbeOptions.h"

#include <cmath>
#include <cstdlib>

#include "tools/probe/OptionParser.h"

namespace {

// Declares every option in one place for both the help text and the parsing. The member
// initializers run in declaration order and each calls add on the first member, so parser must
// stay above the others. Each int is the handle that parseProbeArgs later passes to isSet, value
// or values.
struct Parser {
  OptionParser parser{
      "Probes 2x1 switchers: connects, polls once, validates and decodes the reply, and says "
      "goodbye.\n"
      "Exit status (nagios format): 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (bad usage, a host\n"
      "that does not resolve); the worst device wins.\n"
      "The json and prometheus formats exit 0 once the devices were probed."};
  const int hostname = parser.add(
      {"H", "hostname"},
      "A device to probe by host name or address, resolved within the time limit; may be given "
      "several times, and with addresses after the options.",
      "HOST");
  const int warning = parser.add({"w", "warning"},
                                 "WARNING when a device's response time in seconds is outside "
                                 "RANGE (plugin range syntax: 0.5 is above 0.5 s, @0:0.1 inside).",
                                 "RANGE");
  const int critical =
      parser.add({"c", "critical"},
                 "CRITICAL when a device's response time in seconds is outside RANGE.", "RANGE");
  const int verbose = parser.add({"v", "verbose"},
                                 "One more line per device with its decoded status; twice (-vv) "
                                 "its raw status bytes as well.");
  // The last argument is the default that value returns when the option is absent, so it goes
  // through the same check as typed text and must itself be valid.
  const int format = parser.add({"f", "format"}, "Output: nagios (default), json or prometheus.",
                                "FORMAT", "nagios");
  const int port =
      parser.add({"p", "port"}, "TCP port of the devices (default 10001).", "PORT", "10001");
  const int timeout = parser.add(
      {"t", "timeout"}, "Time limit of one probe in seconds, connect included (default 2).",
      "SECONDS", "2");
  const int listen = parser.add(
      {"web.listen-address"},
      "Run as a Prometheus exporter listening on [HOST]:PORT: /probe?target=HOST[:10001], "
      "/metrics and a landing page at /. HOST may be a name, an IPv4 address or [IPv6]; none "
      "(:PORT) is every address. May be given several times.",
      "[HOST]:PORT");
  // Needs no value: when no listen address is given, parseProbeArgs fills in
  // DefaultExporterAddress, unless the systemd sockets are used.
  const int exporter = parser.add(
      {"exporter"},
      "Run as the Prometheus exporter, on 127.0.0.1:9810 unless --web.listen-address says "
      "where (the service's mode, whatever its ARGS).");
  const int systemdSocket =
      parser.add({"web.systemd-socket"},
                 "Run as the Prometheus exporter on the listening sockets systemd passes (socket "
                 "activation, a .socket unit) instead of --web.listen-address.");
  const int webConfig = parser.add(
      {"web.config.file"},
      "The exporter's TLS, basic authentication and response headers, in the YAML layout of "
      "the other Prometheus exporters (tls_server_config, basic_auth_users, "
      "http_server_config); read again on SIGHUP.",
      "FILE");
  // Its values join those of --web.listen-address in parseProbeArgs and are checked together with
  // them, so errors in either are reported under --web.listen-address.
  const int serve = parser.add(
      {"serve"}, "The same as --web.listen-address, except that a bare PORT listens on 127.0.0.1.",
      "[ADDRESS:]PORT");
  const int allowTargets = parser.add(
      {"allow-targets"},
      "The networks /probe may reach, e.g. 192.0.2.0/24,198.51.100.7; others are refused "
      "with 403 (default: any address).",
      "CIDR[,CIDR...]");
  const int logLevel = parser.add({"log.level"},
                                  "The exporter's log on stderr from this level on: debug (also "
                                  "every refused request, 503 and failed probe), info (default), "
                                  "warn, error.",
                                  "LEVEL", "info");
  const int logFormat = parser.add(
      {"log.format"}, "The exporter's log lines: logfmt (default) or json.", "FORMAT", "logfmt");
  const int concurrency =
      parser.add({"concurrency"}, "Probes run at once (default 128).", "N", "128");
  const int help = parser.add({"h", "help"}, "Show this help and exit.");
  const int version = parser.add({"V", "version"}, "Show the version and exit.");

  Parser() {
    parser.addPositional("ADDRESS", "IPv4 address of a device, dotted quad; several may be given.",
                         "[ADDRESS...]");
  }
};

// Numbers are read as they always were: blanks around them ignored, a sign
// allowed, decimal digits only (no hexadecimal), an integer within int's range.
std::string trimmed(const std::string& text) {
  const char* const blanks = " \t\n\v\f\r";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
    return {};
  // For " 42 " first is 1 and the last non-blank is at 2, which gives a length of 2. The search
  // from the end cannot fail here, because a non-blank was already found.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Reads a whole number from min to max, both included. On failure value keeps what it held, so a
// caller may pass an option field that already has its default.
bool parseInt(const std::string& text, int min, int max, int& value) {
  const std::string digits = trimmed(text);
  // Steps over one sign. Empty text and a lone "+" or "-" both leave i at the end and are refused
  // next, which also guarantees that digits[0] exists further down.
  size_t i = digits.empty() || (digits[0] != '+' && digits[0] != '-') ? 0 : 1;
  if (i == digits.size())
    return false;
  long long v = 0;
  for (; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9')
      return false;
    v = v * 10 + (digits[i] - '0');
    // Checked after each digit so that v cannot overflow however long the text is: v is at most
    // 2^32 before the next multiplication by ten, far below the limit of long long. Leading zeros
    // do no harm.
    if (v > (1LL << 32))
      return false;
  }
  if (digits[0] == '-')
    v = -v;
  // The comparison is made in long long, before the cast. 4294967296 passes the loop above but
  // fails here, since max is an int.
  if (v < min || v > max)
    return false;
  value = int(v);
  return true;
}

// Reads a decimal number, exponent allowed. Unlike parseInt it may write value even when it
// returns false, and it checks no range: "1e999" comes back as infinity, which the caller has to
// refuse.
bool parseSeconds(const std::string& text, double& value) {
  const std::string number = trimmed(text);
  // strtod alone would also take "inf", "nan" and "0x10"; the character filter turns them away
  // first.
  if (number.empty() || number.find_first_not_of("0123456789+-.eE") != std::string::npos)
    return false;
  char* end = nullptr;
  value = std::strtod(number.c_str(), &end);
  // The number must use up all the text: for "1.5e" strtod stops after 1.5, so the result is
  // false.
  return end == number.c_str() + number.size();
}

}  // namespace

std::string probeUsage() {
  Parser p;
  return p.parser.helpText("qsw-probe");
}

// Fills options step by step and stops at the first error, so after false the options may be half
// filled and only error is meaningful. The caller should pass an empty error, since the listen
// address check below tests whether it is still empty.
bool parseProbeArgs(const std::vector<std::string>& args, ProbeOptions& options,
                    std::string& error) {
  Parser p;
  if (!p.parser.parse(args)) {
    error = p.parser.errorText();
    return false;
  }
  // Help and version are settled before any value is checked, so "--help --port 0" still shows the
  // help. Usage the parser itself refuses is reported first.
  options.help = p.parser.isSet(p.help);
  options.version = p.parser.isSet(p.version);
  if (options.help || options.version)
    return true;

  const std::string format = p.parser.value(p.format);
  if (format == "nagios")
    options.format = ProbeFormat::Nagios;
  else if (format == "json")
    options.format = ProbeFormat::Json;
  else if (format == "prometheus")
    options.format = ProbeFormat::Prometheus;
  else {
    error = "--format: expected nagios, json or prometheus, got '" + format + "'";
    return false;
  }
  // Parsed as an int and narrowed only after the range check, so 65537 is refused instead of
  // wrapping to 1.
  int port = 0;
  if (!parseInt(p.parser.value(p.port), 1, 65535, port)) {
    error = "--port: expected a TCP port from 1 to 65535, got '" + p.parser.value(p.port) + "'";
    return false;
  }
  options.port = uint16_t(port);
  double seconds = 0;
  if (!parseSeconds(p.parser.value(p.timeout), seconds) || !std::isfinite(seconds) ||
      seconds < 0.01 || seconds > 3600) {
    error =
        "--timeout: expected seconds from 0.01 to 3600, got '" + p.parser.value(p.timeout) + "'";
    return false;
  }
  // Rounds to whole milliseconds, so a product that lands just under one is not cut down. 0.25
  // becomes 250, and the lower bound of 0.01 gives 10, so the limit cannot become zero.
  options.timeout = std::chrono::milliseconds(std::llround(seconds * 1000));
  if (!parseInt(p.parser.value(p.concurrency), 1, 4096, options.concurrency)) {
    error = "--concurrency: expected a number from 1 to 4096, got '" +
            p.parser.value(p.concurrency) + "'";
    return false;
  }

  // The log options are checked even for a single probe run, so a bad level fails there as well.
  if (!parseLogLevel(p.parser.value(p.logLevel), options.logLevel)) {
    error = "--log.level: expected debug, info, warn or error, got '" + p.parser.value(p.logLevel) +
            "'";
    return false;
  }
  if (!parseLogFormat(p.parser.value(p.logFormat), options.logFormat)) {
    error = "--log.format: expected logfmt or json, got '" + p.parser.value(p.logFormat) + "'";
    return false;
  }

  // Only emptiness is checked here; whether a name resolves is found out later, in run, under the
  // probe's time limit.
  for (const std::string& host : p.parser.values(p.hostname)) {
    if (host.empty()) {
      error = "-H/--hostname needs a host name or address";
      return false;
    }
    options.hosts.push_back(host);
  }
  // Handles both thresholds in one loop by pairing each option with the range it fills. An absent
  // option leaves its range at the default.
  for (auto [option, range] : {std::pair{p.warning, &options.thresholds.warning},
                               std::pair{p.critical, &options.thresholds.critical}}) {
    if (!p.parser.isSet(option))
      continue;
    // Parsed into a local first, so a malformed range does not touch the thresholds.
    ThresholdRange parsed;
    if (!ThresholdRange::parse(p.parser.value(option), parsed, error)) {
      // The parser's own message is kept and prefixed with the option it belongs to.
      error = std::string(option == p.warning ? "--warning: " : "--critical: ") + error;
      return false;
    }
    *range = parsed;
  }
  // -vv counts twice; the parser lists a name once for each time it was given.
  for (const std::string& name : p.parser.namesGiven())
    options.verbosity += name == "v" || name == "verbose";

  // Without the option the list stays empty, which the exporter takes as any target allowed.
  if (p.parser.isSet(p.allowTargets) &&
      !parseNetworks(p.parser.value(p.allowTargets), options.allowTargets, error)) {
    error = "--allow-targets: " + error;
    return false;
  }

  for (const std::string& address : p.parser.positional()) {
    // This check matters later: run converts these addresses with parseDeviceAddress and ignores
    // its result.
    if (!isProbeAddress(address)) {
      error = "'" + address + "' is not an IPv4 address in dotted-quad form";
      return false;
    }
    options.addresses.push_back(address);
  }

  std::vector<std::string> listenValues = p.parser.values(p.listen);
  for (const std::string& value : p.parser.values(p.serve))
    listenValues.push_back(value.find(':') != std::string::npos ? value : "127.0.0.1:" + value);
  options.systemdSocket = p.parser.isSet(p.systemdSocket);
  options.webConfigFile = p.parser.value(p.webConfig);
  // An empty file name given on purpose, such as from an unset variable in a script, is an error;
  // otherwise it would look the same as no configuration and the exporter would start without TLS
  // or logins.
  if (p.parser.isSet(p.webConfig) && options.webConfigFile.empty()) {
    error = "--web.config.file: expected a file name";
    return false;
  }
  // The list already includes --serve, so that option conflicts with the systemd sockets too.
  if (options.systemdSocket && !listenValues.empty()) {
    error = "--web.systemd-socket serves on systemd's sockets: give no --web.listen-address";
    return false;
  }
  // The default applies only when nothing else says where to listen; explicit addresses replace it
  // rather than add to it.
  if (listenValues.empty() && p.parser.isSet(p.exporter) && !options.systemdSocket)
    listenValues.emplace_back(DefaultExporterAddress);
  // Returns before the address checks below, because with systemd's sockets there is no listen
  // address and the missing device must not count as an error.
  if (options.systemdSocket) {
    options.serve = true;
    if (!options.addresses.empty() || !options.hosts.empty()) {
      error = "the exporter takes its targets from the requests, not from the command line";
      return false;
    }
    return true;
  }
  if (!listenValues.empty()) {
    options.serve = true;
    for (const std::string& value : listenValues) {
      ListenAddress address;
      // Port 0 is refused here although ExporterSettings accepts it as any free port: from the
      // command line the port must be stated.
      if (!parseHostPort(value, address, error) || address.port == 0) {
        // An empty error means the text parsed but named port 0; otherwise parseHostPort has
        // already given its reason, which is kept.
        if (address.port == 0 && error.empty())
          error = "expected a port from 1 to 65535 in '" + value + "'";
        error = "--web.listen-address: " + error;
        return false;
      }
      options.listen.push_back(address);
    }
    if (!options.addresses.empty() || !options.hosts.empty()) {
      error = "the exporter takes its targets from the requests, not from the command line";
      return false;
    }
  } else if (options.addresses.empty() && options.hosts.empty()) {
    // Reached only outside the exporter modes, where at least one device from -H or the positional
    // addresses is required.
    error = "no device address given";
    return false;
  }
  return true;
}
