// Option parsing with QCommandLineParser; parse() rather than process(), so that
// bad usage ends with the plugin convention's UNKNOWN and exit code 3.
#include "tools/probe/ProbeOptions.h"

#include <QCommandLineParser>
#include <QStringList>
#include <cmath>

namespace {

struct Parser {
  QCommandLineParser parser;
  QCommandLineOption hostname{
      {"H", "hostname"},
      "A device to probe by host name or address, resolved within the time limit; may be given "
      "several times, and with addresses after the options.",
      "HOST"};
  QCommandLineOption warning{{"w", "warning"},
                             "WARNING when a device's response time in seconds is outside RANGE "
                             "(plugin range syntax: 0.5 is above 0.5 s, @0:0.1 inside).",
                             "RANGE"};
  QCommandLineOption critical{{"c", "critical"},
                              "CRITICAL when a device's response time in seconds is outside "
                              "RANGE.",
                              "RANGE"};
  QCommandLineOption verbose{{"v", "verbose"},
                             "One more line per device with its decoded status; twice (-vv) "
                             "its raw status bytes as well."};
  QCommandLineOption format{
      {"f", "format"}, "Output: nagios (default), json or prometheus.", "FORMAT", "nagios"};
  QCommandLineOption port{
      {"p", "port"}, "TCP port of the devices (default 10001).", "PORT", "10001"};
  QCommandLineOption timeout{{"t", "timeout"},
                             "Time limit of one probe in seconds, connect included (default 2).",
                             "SECONDS",
                             "2"};
  QCommandLineOption listen{
      "web.listen-address",
      "Run as a Prometheus exporter listening on [HOST]:PORT: /probe?target=HOST[:10001], /metrics "
      "and a landing page at /. HOST may be a name, an IPv4 address or [IPv6]; none (:PORT) "
      "is every address. May be given several times.",
      "[HOST]:PORT"};
  QCommandLineOption exporter{
      "exporter",
      "Run as the Prometheus exporter, on 127.0.0.1:9810 unless --web.listen-address says "
      "where (the service's mode, whatever its ARGS)."};
  QCommandLineOption systemdSocket{
      "web.systemd-socket",
      "Run as the Prometheus exporter on the listening sockets systemd passes (socket "
      "activation, a .socket unit) instead of --web.listen-address."};
  QCommandLineOption webConfig{
      "web.config.file",
      "The exporter's TLS, basic authentication and response headers, in the YAML layout of "
      "the other Prometheus exporters (tls_server_config, basic_auth_users, "
      "http_server_config); read again on SIGHUP.",
      "FILE"};
  QCommandLineOption serve{
      "serve", "The same as --web.listen-address, except that a bare PORT listens on 127.0.0.1.",
      "[ADDRESS:]PORT"};
  QCommandLineOption allowTargets{
      "allow-targets",
      "The networks /probe may reach, e.g. 192.0.2.0/24,198.51.100.7; others are refused "
      "with 403 (default: any address).",
      "CIDR[,CIDR...]"};
  QCommandLineOption logLevel{"log.level",
                              "The exporter's log on stderr from this level on: debug (also "
                              "every refused request, 503 and failed probe), info (default), "
                              "warn, error.",
                              "LEVEL", "info"};
  QCommandLineOption logFormat{"log.format", "The exporter's log lines: logfmt (default) or json.",
                               "FORMAT", "logfmt"};
  QCommandLineOption concurrency{"concurrency", "Probes run at once (default 128).", "N", "128"};
  QCommandLineOption help{{"h", "help"}, "Show this help and exit."};
  QCommandLineOption version{{"V", "version"}, "Show the version and exit."};

  Parser() {
    parser.setApplicationDescription(
        "Probes 2x1 switchers: connects, polls once, validates and decodes the reply, and says "
        "goodbye.\n"
        "Exit status (nagios format): 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (bad usage, a host\n"
        "that does not resolve); the worst device wins.\n"
        "The json and prometheus formats exit 0 once the devices were probed.");
    parser.addOptions({hostname, warning, critical, verbose, format, port, timeout, listen,
                       exporter, systemdSocket, webConfig, serve, allowTargets, logLevel, logFormat,
                       concurrency, help, version});
    parser.addPositionalArgument(
        "ADDRESS", "IPv4 address of a device, dotted quad; several may be given.", "[ADDRESS...]");
  }
};

bool parseInt(const QString& text, int min, int max, int& value) {
  bool ok = false;
  const int v = text.toInt(&ok);
  if (!ok || v < min || v > max)
    return false;
  value = v;
  return true;
}

}  // namespace

std::string probeUsage() {
  Parser p;
  // Without a QCoreApplication the parser does not know the program's name.
  return p.parser.helpText().replace("<executable_name>", "qsw-probe").toStdString();
}

bool parseProbeArgs(const std::vector<std::string>& args, ProbeOptions& options,
                    std::string& error) {
  Parser p;
  QStringList list{"qsw-probe"};
  for (const std::string& a : args)
    list << QString::fromStdString(a);
  if (!p.parser.parse(list)) {
    error = p.parser.errorText().toStdString();
    return false;
  }
  options.help = p.parser.isSet(p.help);
  options.version = p.parser.isSet(p.version);
  if (options.help || options.version)
    return true;

  const QString format = p.parser.value(p.format);
  if (format == "nagios")
    options.format = ProbeFormat::Nagios;
  else if (format == "json")
    options.format = ProbeFormat::Json;
  else if (format == "prometheus")
    options.format = ProbeFormat::Prometheus;
  else {
    error = "--format: expected nagios, json or prometheus, got '" + format.toStdString() + "'";
    return false;
  }
  int port = 0;
  if (!parseInt(p.parser.value(p.port), 1, 65535, port)) {
    error = "--port: expected a TCP port from 1 to 65535, got '" +
            p.parser.value(p.port).toStdString() + "'";
    return false;
  }
  options.port = uint16_t(port);
  bool ok = false;
  const double seconds = p.parser.value(p.timeout).toDouble(&ok);
  if (!ok || !std::isfinite(seconds) || seconds < 0.01 || seconds > 3600) {
    error = "--timeout: expected seconds from 0.01 to 3600, got '" +
            p.parser.value(p.timeout).toStdString() + "'";
    return false;
  }
  options.timeout = std::chrono::milliseconds(std::llround(seconds * 1000));
  if (!parseInt(p.parser.value(p.concurrency), 1, 4096, options.concurrency)) {
    error = "--concurrency: expected a number from 1 to 4096, got '" +
            p.parser.value(p.concurrency).toStdString() + "'";
    return false;
  }

  if (!parseLogLevel(p.parser.value(p.logLevel).toStdString(), options.logLevel)) {
    error = "--log.level: expected debug, info, warn or error, got '" +
            p.parser.value(p.logLevel).toStdString() + "'";
    return false;
  }
  if (!parseLogFormat(p.parser.value(p.logFormat).toStdString(), options.logFormat)) {
    error = "--log.format: expected logfmt or json, got '" +
            p.parser.value(p.logFormat).toStdString() + "'";
    return false;
  }

  for (const QString& host : p.parser.values(p.hostname)) {
    if (host.isEmpty()) {
      error = "-H/--hostname needs a host name or address";
      return false;
    }
    options.hosts.push_back(host.toStdString());
  }
  for (auto [option, range] : {std::pair{&p.warning, &options.thresholds.warning},
                               std::pair{&p.critical, &options.thresholds.critical}}) {
    if (!p.parser.isSet(*option))
      continue;
    ThresholdRange parsed;
    if (!ThresholdRange::parse(p.parser.value(*option).toStdString(), parsed, error)) {
      error = "--" + option->names().constLast().toStdString() + ": " + error;
      return false;
    }
    *range = parsed;
  }
  // -vv counts twice; the parser lists a name once for each time it was given.
  for (const QString& name : p.parser.optionNames())
    options.verbosity += name == "v" || name == "verbose";

  if (p.parser.isSet(p.allowTargets) &&
      !parseNetworks(p.parser.value(p.allowTargets).toStdString(), options.allowTargets, error)) {
    error = "--allow-targets: " + error;
    return false;
  }

  for (const QString& a : p.parser.positionalArguments()) {
    const std::string address = a.toStdString();
    if (!isProbeAddress(address)) {
      error = "'" + address + "' is not an IPv4 address in dotted-quad form";
      return false;
    }
    options.addresses.push_back(address);
  }

  QStringList listenValues = p.parser.values(p.listen);
  for (const QString& value : p.parser.values(p.serve))
    listenValues << (value.contains(':') ? value : "127.0.0.1:" + value);
  options.systemdSocket = p.parser.isSet(p.systemdSocket);
  options.webConfigFile = p.parser.value(p.webConfig).toStdString();
  if (p.parser.isSet(p.webConfig) && options.webConfigFile.empty()) {
    error = "--web.config.file: expected a file name";
    return false;
  }
  if (options.systemdSocket && !listenValues.isEmpty()) {
    error = "--web.systemd-socket serves on systemd's sockets: give no --web.listen-address";
    return false;
  }
  if (listenValues.isEmpty() && p.parser.isSet(p.exporter) && !options.systemdSocket)
    listenValues << QString::fromLatin1(DefaultExporterAddress);
  if (options.systemdSocket) {
    options.serve = true;
    if (!options.addresses.empty() || !options.hosts.empty()) {
      error = "the exporter takes its targets from the requests, not from the command line";
      return false;
    }
    return true;
  }
  if (!listenValues.isEmpty()) {
    options.serve = true;
    for (const QString& value : listenValues) {
      ListenAddress address;
      if (!parseHostPort(value.toStdString(), address, error) || address.port == 0) {
        if (address.port == 0 && error.empty())
          error = "expected a port from 1 to 65535 in '" + value.toStdString() + "'";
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
    error = "no device address given";
    return false;
  }
  return true;
}
