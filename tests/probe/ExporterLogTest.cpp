// The exporter's log: the line formats, with hostile values, and the exporter run
// as a program with --log.level debug, where every refused request, 503 and failed
// probe gives one line, and at the default level none does.
#include <gtest/gtest.h>

#include <httplib.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <csignal>

#include "ProbeTestSupport.h"
#include "tests/support/Loopback.h"
#include "tests/support/Wait.h"
#include "tools/probe/ExporterLog.h"
#include "tools/probe/ProbeOptions.h"

namespace {

// Parses each line as a JSON document of its own. A line that does not parse fails the test but
// still adds an empty object, so the lines after it are checked too. The empty part after the
// final newline is skipped.
std::vector<QJsonObject> jsonLines(const QString& text) {
  std::vector<QJsonObject> lines;
  for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << qPrintable(line);
    lines.push_back(doc.object());
  }
  return lines;
}

}  // namespace

TEST(ExporterLog, LinesInLogfmtAndJsonKeepHostileValuesOnTheirLine) {
  // The first value holds a space, a newline, quotes, an equals sign and a backslash; the second
  // needs no quoting.
  const ExporterLog::Fields fields = {{"target", "a b\n\"c\"=d\\"}, {"status", "400"}};
  // Plain words such as debug and 400 stay bare, while the message is quoted for its space. Inside
  // quotes the newline becomes a backslash and an n, so the entry remains one line.
  EXPECT_EQ(ExporterLog::line(LogFormat::Logfmt, "2027-01-02T00:00:00.000Z", LogLevel::Debug,
                              "refused request", fields),
            "ts=2027-01-02T00:00:00.000Z level=debug msg=\"refused request\" "
            "target=\"a b\\n\\\"c\\\"=d\\\\\" status=400\n");
  const std::string json = ExporterLog::line(LogFormat::Json, "2027-01-02T00:00:00.000Z",
                                             LogLevel::Warn, "x\x1b", fields);
  // The single newline is the one that ends the entry; the one inside the target is escaped.
  // Parsing the line must then give back the original characters, the escape character in the
  // message included.
  EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 1) << json;
  const QJsonObject parsed = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
  EXPECT_EQ(parsed["level"].toString(), "warn");
  EXPECT_EQ(parsed["msg"].toString(), QString::fromUtf8("x\x1b"));
  EXPECT_EQ(parsed["target"].toString(), QString::fromUtf8("a b\n\"c\"=d\\"));
  // An empty value is written as a pair of quotes, so the key does not end in a bare equals sign.
  EXPECT_EQ(ExporterLog::line(LogFormat::Logfmt, "t", LogLevel::Info, "serving", {{"empty", ""}}),
            "ts=t level=info msg=serving empty=\"\"\n");

  ProbeOptions options;
  std::string error;
  ASSERT_TRUE(parseProbeArgs({"--exporter", "--log.level", "debug", "--log.format", "json"},
                             options, error))
      << error;
  EXPECT_EQ(options.logLevel, LogLevel::Debug);
  EXPECT_EQ(options.logFormat, LogFormat::Json);
  // Each list has one unknown value, at index 2, after an option that is itself valid.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--exporter", "--log.level", "verbose"},
        std::vector<std::string>{"--exporter", "--log.format", "text"}})
    EXPECT_FALSE(parseProbeArgs(bad, options, error)) << bad[2];
}

TEST(ExporterLog, DebugHasALinePerRefusedRequestAndFailedProbe) {
  // The two program tests use different loopback numbers, 251 and 252 here, 253 and 254 below, so
  // they do not meet on an address.
  const std::string host = loopback(LoopbackBlock::ProbeExporter, 251);
  const int port = freePort(host);
  ASSERT_GT(port, 0);
  // Nothing listens at the allowed address: its probe fails with "refused".
  const std::string allowed = loopback(LoopbackBlock::ProbeExporter, 252);
  ProgramProcess exporter;
  ASSERT_TRUE(exporter.start({PROBE_EXE, "--exporter", "--web.listen-address",
                              host + ":" + std::to_string(port), "--allow-targets", allowed,
                              "--log.level", "debug", "--log.format", "json"}));
  // Requests are sent only once the exporter has logged that it is serving.
  ASSERT_TRUE(WaitUntil([&] { return exporter.err().contains(QStringLiteral("\"serving\"")); }))
      << qPrintable(exporter.err());
  httplib::Client client(host, port);
  // The result is true as soon as a response arrives, whatever its status, so these lines check
  // only that each request is answered. The statuses are read from the log below.
  ASSERT_TRUE(client.Get("/probe?target=bad%20target"));
  // This address is well formed but is not the one given to --allow-targets, hence 403 and not
  // 400.
  ASSERT_TRUE(client.Get("/probe?target=192.0.2.1"));
  ASSERT_TRUE(client.Get(("/probe?target=" + allowed).c_str()));
  ASSERT_TRUE(client.Get("/nothing"));
  ASSERT_TRUE(client.Post("/probe", "x", "text/plain"));
  ASSERT_TRUE(client.Delete("/probe"));
  // Seven lines are the serving line and one for each of the six requests. The wait is needed
  // because the log comes through another process's output and may trail the responses.
  ASSERT_TRUE(WaitUntil([&] { return exporter.err().count('\n') >= 7; }))
      << qPrintable(exporter.err());
  EXPECT_EQ(exporter.terminate(SIGTERM), 0);

  std::vector<std::pair<std::string, std::string>> seen;  // message, status or reason
  for (const QJsonObject& line : jsonLines(exporter.err())) {
    EXPECT_FALSE(line["ts"].toString().isEmpty());
    const std::string message = line["msg"].toString().toStdString();
    // These two lines belong to the program's start and end, not to a request, and are not at
    // debug level.
    if (message == "serving" || message == "stopped")
      continue;
    EXPECT_EQ(line["level"].toString(), "debug") << message;
    // A refused request carries a status and a failed probe a reason, so one column can hold
    // either.
    seen.emplace_back(
        message,
        (line.contains("status") ? line["status"] : line["reason"]).toString().toStdString());
  }
  // The order is that of the requests above, which were sent one after another. Comparing the
  // whole list makes a missing, extra or misplaced line fail.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"refused request", "400"}, {"refused request", "403"}, {"probe failed", "refused"},
      {"refused request", "404"}, {"refused request", "413"}, {"refused request", "405"}};
  EXPECT_EQ(seen, expected) << qPrintable(exporter.err());
}

TEST(ExporterLog, InfoLeavesTheRequestsOut) {
  const std::string host = loopback(LoopbackBlock::ProbeExporter, 253);
  const int port = freePort(host);
  ASSERT_GT(port, 0);
  // Started without the log options, so this also shows the defaults: level info and the logfmt
  // format.
  ProgramProcess exporter;
  ASSERT_TRUE(exporter.start(
      {PROBE_EXE, "--exporter", "--web.listen-address", host + ":" + std::to_string(port)}));
  ASSERT_TRUE(WaitUntil([&] { return exporter.err().contains(QStringLiteral("msg=serving")); }))
      << qPrintable(exporter.err());
  httplib::Client client(host, port);
  ASSERT_TRUE(client.Get("/probe?target=bad%20target"));
  ASSERT_TRUE(client.Get("/probe?target=" + loopback(LoopbackBlock::ProbeExporter, 254)));
  // The log is read after the program has ended, so a late line for either request would be
  // counted too.
  EXPECT_EQ(exporter.terminate(SIGTERM), 0);
  const QStringList lines = exporter.err().split('\n', Qt::SkipEmptyParts);
  // Exactly the start and stop lines are allowed; the test ends here otherwise, before indexing
  // the list.
  ASSERT_EQ(lines.size(), 2) << qPrintable(exporter.err());
  EXPECT_TRUE(lines[0].contains(QStringLiteral("level=info msg=serving address=")));
  EXPECT_TRUE(lines[1].contains(QStringLiteral("level=info msg=stopped signal=SIGTERM")));
}
