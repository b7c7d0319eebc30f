// The exporter with a web configuration file, as a program on 127.0.43.x: TLS
// with the certificates openssl makes, client certificates, bcrypt logins, a
// bad file at start and on SIGHUP, and a real Prometheus scraping it the way
// docs/monitoring.md shows. curl plays the other clients.
#include <gtest/gtest.h>

#include <httplib.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tools/devsim/DevSim.h"
#include "tests/support/Loopback.h"
#include "ProbeTestSupport.h"
#include "PrometheusQuery.h"
#include "TestCertificates.h"
#include "tests/support/Wait.h"

namespace {

// Runs the exporter as a child process with a web configuration file written for the test and
// checks what outside clients get from it. The certificates are made once and shared by the suite
// through static members; where curl or the certificates are not to be had, the tests skip. A test
// that needs a running exporter joins the YAML from tls() and users(), stores it with
// writeConfig() and gives the path to startExporter(), whose base URL then goes to curl() or
// Prometheus. SIGTERM ends such an exporter, and it must exit with 0.
const char* const CurlPath = "/usr/bin/curl";
const char* const PrometheusPath = "/usr/bin/prometheus";

// Hosts 10 to 13 are the ones the certificates are made for, so an exporter has to listen on one
// of them; 1 and 2 carry the simulated device and Prometheus.
std::string host(int n) { return loopback(LoopbackBlock::ExporterTls, n); }

// The two numbers tell refusals apart: a failed TLS handshake gives a non-zero exit code and
// status 0, while a 401 is a normal answer for curl, with status 401.
struct CurlResult {
  int exitCode = -1;
  int status = 0;  // the HTTP status, 0 without an answer
  std::string out, err;
};

CurlResult curl(const std::vector<std::string>& args) {
  // With -i the response headers come ahead of the body in out, so tests can search both there.
  // -sS drops the progress meter but keeps the error messages, and --max-time bounds a connection
  // that hangs.
  std::vector<std::string> all = {"-sS", "-i", "--max-time", "20"};
  all.insert(all.end(), args.begin(), args.end());
  const ProgramRun run = runProgram(CurlPath, all);
  CurlResult result{run.exitCode, 0, run.out, run.err};
  // In "HTTP/1.1 401 ..." the first blank is at index 8, so atoi reads from index 9 and stops
  // after 401. Output that does not begin with a status line leaves the status at 0.
  if (run.out.rfind("HTTP/", 0) == 0)
    result.status = std::atoi(run.out.c_str() + run.out.find(' ') + 1);
  return result;
}

class ExporterTls : public testing::Test {
protected:
  // gtest calls this once before the suite's first test. An empty s_why means that the tests can
  // run; any other text is the reason SetUp() gives for skipping them.
  static void SetUpTestSuite() {
    if (access(CurlPath, X_OK) != 0)
      s_why = "curl is not installed (Debian package curl; scripts/install-deps)";
    else
      s_why = s_pki.make({host(10), host(11), host(12), host(13)});
  }
  void SetUp() override {
    if (!s_why.empty())
      GTEST_SKIP() << s_why;
  }

  // The config file, in the certificates' folder so that its paths are short.
  std::string writeConfig(const std::string& text) {
    // The process id keeps two runs of the test program apart. Within one run the path stays the
    // same, so each call replaces the text of the call before.
    const std::string file = s_pki.path("web-" + std::to_string(getpid()) + ".yml");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(file) << text;
    return file;
  }

  // Starts the exporter on host(n) with the config file; its https:// base URL.
  std::string startExporter(ProgramProcess& exporter, int n, const std::string& configFile) {
    const int port = freePort(host(n));
    // These checks are EXPECT_ because gtest's ASSERT_ macros return without a value, which does
    // not compile in a function that returns a string.
    EXPECT_GT(port, 0);
    const std::string address = host(n) + ":" + std::to_string(port);
    EXPECT_TRUE(exporter.start({PROBE_EXE, "--web.listen-address", address, "--web.config.file",
                                configFile, "--log.level", "debug"}));
    // A client started before this line appears could find nobody listening.
    EXPECT_TRUE(WaitUntil([&] { return exporter.out().contains(QStringLiteral("serving on")); }))
        << qPrintable(exporter.out()) << qPrintable(exporter.err());
    // The https scheme in the announced URL shows that the TLS part of the file took effect.
    EXPECT_TRUE(exporter.out().contains(QString::fromStdString("https://" + address + "/")))
        << qPrintable(exporter.out());
    return "https://" + address;
  }

  // The key is server.key whatever certificate is named, so tls("expired") pairs expired.crt with
  // that same key. Lines in extra need two blanks of indentation to stay under tls_server_config,
  // and a newline at the end so that users() can follow.
  static std::string tls(const std::string& cert, const std::string& extra = "") {
    return "tls_server_config:\n  cert_file: " + cert + ".crt\n  key_file: server.key\n" + extra;
  }
  static std::string users(const std::string& user, const std::string& hash) {
    return "basic_auth_users:\n  " + user + ": " + hash + "\n";
  }

  std::string ca() const { return s_pki.path("ca.crt"); }
  std::vector<std::string> clientCert() const {
    return {"--cert", s_pki.path("client.crt"), "--key", s_pki.path("client.key")};
  }

  static TestCertificates s_pki;
  static std::string s_why;
};

TestCertificates ExporterTls::s_pki;
std::string ExporterTls::s_why;

// The left operand is a copy, so the caller's list stays unchanged. Callers spell out
// std::vector<std::string> on the left because a bare braced list cannot be an operand.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The login is checked on every request (a second one with the right password
// passes from the remembered check), the extra header is on every answer, and
// plain HTTP gets no metrics.
TEST_F(ExporterTls, ServesMetricsOnlyToTheRightLoginOverTls) {
  ProgramProcess exporter;
  const std::string url =
      startExporter(exporter, 10,
                    writeConfig(tls("server") + users("prom", SecretHash) +
                                "http_server_config:\n  headers:\n"
                                "    Strict-Transport-Security: max-age=31536000\n"));
  for (int round = 0; round < 2; ++round) {
    const CurlResult ok = curl({"--cacert", ca(), "-u", "prom:secret", url + "/metrics"});
    EXPECT_EQ(ok.status, 200) << ok.out << ok.err;
    EXPECT_NE(ok.out.find("qsw_exporter"), std::string::npos) << ok.out;
    EXPECT_NE(ok.out.find("Strict-Transport-Security: max-age=31536000"), std::string::npos);
  }
  // These logins follow two good ones, so the remembered check must not let another password
  // through for prom. "secretx" begins with the right password and would pass a comparison of the
  // prefix alone.
  const struct {
    std::vector<std::string> login;
    const char* what;
  } refused[] = {{{"-u", "prom:wrong"}, "a wrong password"},
                 {{"-u", "prom:secretx"}, "a longer password"},
                 {{"-u", "nobody:secret"}, "an unknown user"},
                 {{}, "no login"}};
  for (const auto& r : refused) {
    const CurlResult res =
        curl(std::vector<std::string>{"--cacert", ca(), url + "/metrics"} + r.login);
    EXPECT_EQ(res.status, 401) << r.what << "\n" << res.out << res.err;
    EXPECT_NE(res.out.find("WWW-Authenticate: Basic"), std::string::npos) << res.out;
    EXPECT_EQ(res.out.find("qsw_exporter"), std::string::npos) << r.what;
    EXPECT_NE(res.out.find("Strict-Transport-Security"), std::string::npos) << res.out;
  }
  std::string plain = url;
  // Replacing the five characters of "https" keeps host and port, so the plain request reaches the
  // very socket that expects TLS.
  plain.replace(0, 5, "http");
  const CurlResult overHttp = curl({"-u", "prom:secret", plain + "/metrics"});
  // Both no answer at all, status 0, and an HTTP error are accepted here; what counts is that no
  // metrics come back.
  EXPECT_NE(overHttp.status, 200) << overHttp.out;
  EXPECT_EQ(overHttp.out.find("qsw_exporter"), std::string::npos);
  EXPECT_EQ(exporter.terminate(SIGTERM), 0) << qPrintable(exporter.err());
}

// An expired certificate is served as it is, and a client that checks it
// refuses it; a client kept under TLS 1.3's minimum gets no handshake.
TEST_F(ExporterTls, ClientsRefuseAnExpiredCertificateAndOldTls) {
  ProgramProcess expired;
  const std::string url = startExporter(expired, 11, writeConfig(tls("expired")));
  const CurlResult res = curl({"--cacert", ca(), url + "/metrics"});
  EXPECT_NE(res.exitCode, 0);
  // curl gives up during the handshake, before it sends a request, so there is no HTTP status.
  EXPECT_EQ(res.status, 0) << res.out;
  EXPECT_NE(res.err.find("expired"), std::string::npos) << res.err;
  EXPECT_EQ(expired.terminate(SIGTERM), 0);

  ProgramProcess modern;
  const std::string modernUrl =
      startExporter(modern, 11, writeConfig(tls("server", "  min_version: TLS13\n")));
  // The same exporter serves a client without a version cap, so the failure below comes from
  // --tls-max alone.
  EXPECT_EQ(curl({"--cacert", ca(), modernUrl + "/metrics"}).status, 200);
  const CurlResult old = curl({"--cacert", ca(), "--tls-max", "1.2", modernUrl + "/metrics"});
  EXPECT_NE(old.exitCode, 0) << old.out;
  EXPECT_EQ(old.status, 0) << old.out;
  EXPECT_EQ(modern.terminate(SIGTERM), 0);
}

// RequireAndVerifyClientCert: only a certificate from client_ca_file gets in;
// VerifyClientCertIfGiven lets a client without one in but not a stranger.
TEST_F(ExporterTls, ClientCertificatesAsThePolicySays) {
  const struct {
    const char* policy;
    bool withoutCert;  // served without a client certificate
  } policies[] = {{"RequireAndVerifyClientCert", false}, {"VerifyClientCertIfGiven", true}};
  for (const auto& p : policies) {
    ProgramProcess exporter;
    const std::string url =
        startExporter(exporter, 12,
                      writeConfig(tls("server", std::string("  client_auth_type: ") + p.policy +
                                                    "\n  client_ca_file: ca.crt\n")));
    const CurlResult ours =
        curl(std::vector<std::string>{"--cacert", ca(), url + "/metrics"} + clientCert());
    EXPECT_EQ(ours.status, 200) << p.policy << "\n" << ours.err;
    const CurlResult none = curl({"--cacert", ca(), url + "/metrics"});
    // A required certificate that is missing ends the connection at the TLS level, so the expected
    // status is 0 and not an HTTP error such as 403.
    EXPECT_EQ(none.status, p.withoutCert ? 200 : 0) << p.policy << "\n" << none.out << none.err;
    // This server certificate passes the check with ca.crt, so the refusal is about the client's
    // certificate. Under VerifyClientCertIfGiven the same client would be served if it sent none.
    const CurlResult stranger = curl({"--cacert", ca(), "--cert", s_pki.path("stranger.crt"),
                                      "--key", s_pki.path("stranger.key"), url + "/metrics"});
    EXPECT_NE(stranger.exitCode, 0) << p.policy;
    EXPECT_EQ(stranger.status, 0) << p.policy << "\n" << stranger.out;
    EXPECT_EQ(stranger.out.find("qsw_exporter"), std::string::npos);
    EXPECT_EQ(exporter.terminate(SIGTERM), 0) << qPrintable(exporter.err());
  }
}

// A file that does not load stops the start, with the reason in the log.
TEST_F(ExporterTls, ABadFileAtStartExitsOneWithTheReason) {
  // The cases fail on different things: a value that is not a hash, a key that is not known, and a
  // certificate file, absent.crt, that cannot be read.
  const struct {
    std::string text, reason;
  } cases[] = {{"basic_auth_users:\n  prom: plain-text\n", "the password must be a bcrypt hash"},
               {tls("server", "  clientauth: NoClientCert\n"), "unknown key 'clientauth'"},
               {tls("absent"), "cannot read"}};
  for (const auto& c : cases) {
    // runProgram gives the exit code of a finished program, which suits a start that must fail;
    // startExporter() would wait for "serving on" instead.
    const ProgramRun run = runProgram(
        PROBE_EXE, {"--web.listen-address", host(13) + ":" + std::to_string(freePort(host(13))),
                    "--web.config.file", writeConfig(c.text)});
    EXPECT_EQ(run.exitCode, 1) << c.text << run.out << run.err;
    EXPECT_NE(run.err.find("--web.config.file: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("serving on"), std::string::npos) << run.out;
  }
}

// SIGHUP: a bad file leaves the exporter serving as before and says why at warn;
// a good one changes the logins at once and, restarting the TLS daemon on the
// same socket, the client certificate policy for new connections.
TEST_F(ExporterTls, SighupTakesAGoodFileAndKeepsTheOldOneForABadOne) {
  const std::string file = writeConfig(tls("server") + users("prom", SecretHash));
  ProgramProcess exporter;
  const std::string url = startExporter(exporter, 13, file);
  const std::string metrics = url + "/metrics";
  ASSERT_EQ(curl({"--cacert", ca(), "-u", "prom:secret", metrics}).status, 200);

  // The text is replaced under the path the exporter was started with, and SIGHUP makes it read
  // that path again.
  std::ofstream(file) << tls("server", "  client_auth: RequireAnyClientCert\n");
  exporter.sendSignal(SIGHUP);
  ASSERT_TRUE(WaitUntil([&] { return exporter.out().contains(QStringLiteral("not reloaded")); }))
      << qPrintable(exporter.out());
  EXPECT_TRUE(exporter.err().contains(QStringLiteral("level=warn")) &&
              exporter.err().contains(QStringLiteral("unknown key 'client_auth'")))
      << qPrintable(exporter.err());
  EXPECT_EQ(curl({"--cacert", ca(), "-u", "prom:secret", metrics}).status, 200);
  // The rejected file has no basic_auth_users at all, so a 401 without a login shows that the old
  // users are still in force.
  EXPECT_EQ(curl({"--cacert", ca(), metrics}).status, 401);

  std::ofstream(file) << tls("server",
                             "  client_auth_type: RequireAndVerifyClientCert\n"
                             "  client_ca_file: ca.crt\n") +
                             users("other", OtherHash);
  exporter.sendSignal(SIGHUP);
  // "not reloaded" from the first signal contains " reloaded" too, so the match includes the line
  // end that follows the word on success.
  ASSERT_TRUE(WaitUntil([&] { return exporter.out().contains(QStringLiteral(" reloaded\n")); }))
      << qPrintable(exporter.out());
  const CurlResult noCert = curl({"--cacert", ca(), "-u", "other:other-pass", metrics});
  EXPECT_EQ(noCert.status, 0) << noCert.out;
  EXPECT_EQ(curl(std::vector<std::string>{"--cacert", ca(), "-u", "other:other-pass", metrics} +
                 clientCert())
                .status,
            200);
  // The client certificate is valid here, so the 401 is about the login: the new file replaces the
  // users and does not add to them.
  EXPECT_EQ(
      curl(std::vector<std::string>{"--cacert", ca(), "-u", "prom:secret", metrics} + clientCert())
          .status,
      401);
  EXPECT_EQ(exporter.terminate(SIGTERM), 0) << qPrintable(exporter.err());
}

// Prometheus scrapes the exporter over HTTPS with basic_auth and tls_config's
// ca_file, both its own metrics and a device probed through it, as the scrape
// block of docs/monitoring.md says.
TEST_F(ExporterTls, PrometheusScrapesOverTlsWithALogin) {
  if (access(PrometheusPath, X_OK) != 0)
    GTEST_SKIP() << "Prometheus is not installed (Debian package prometheus; scripts/install-deps)";
  DevSim device(host(1));
  ASSERT_TRUE(device.start());
  ProgramProcess exporter;
  const std::string url = startExporter(
      exporter, 10,
      writeConfig(tls("server", "  min_version: TLS12\n") + users("prometheus", SecretHash)));
  const std::string exporterAddress = url.substr(std::string("https://").size());

  const std::string dir = tempPath("prometheus-tls");
  // This also creates dir itself, which has to exist before prometheus.yml is written into it.
  std::filesystem::create_directories(dir + "/data");
  const std::string auth =
      "    scheme: https\n"
      "    tls_config:\n"
      "      ca_file: " +
      ca() +
      "\n"
      "    basic_auth:\n"
      "      username: prometheus\n"
      "      password: secret\n";
  const std::string config = dir + "/prometheus.yml";
  // Prometheus rejects a scrape timeout longer than the interval, so raising the timeout means
  // raising both. The short interval makes the first samples appear soon.
  std::ofstream(config) << "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n" +
                               probeScrapeConfigs({host(1)}, exporterAddress, auth);
  const ProgramRun check = runProgram("/usr/bin/promtool", {"check", "config", config});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

  const std::string prometheusHost = host(2);
  const int prometheusPort = freePort(prometheusHost);
  ASSERT_GT(prometheusPort, 0);
  {
    // The inner block destroys this object before remove_all deletes the folder that Prometheus
    // writes to.
    ProgramProcess prometheus;
    ASSERT_TRUE(prometheus.start(
        {PrometheusPath, "--config.file=" + config, "--storage.tsdb.path=" + dir + "/data",
         "--web.listen-address=" + prometheusHost + ":" + std::to_string(prometheusPort),
         "--log.level=warn"}));
    std::map<std::string, std::string> up, qswUp;
    const bool seen = WaitUntil(
        [&] {
          // Percent-encoded for the URL, the query reads up{job="qsw_exporter"}.
          up = queryByInstance(prometheusHost, prometheusPort, "up%7Bjob%3D%22qsw_exporter%22%7D");
          qswUp = queryByInstance(prometheusHost, prometheusPort, "qsw_up");
          // operator[] adds an empty string for an instance without a sample yet, so the
          // comparison is just false until both series exist. The exporter is keyed by host and
          // port, the device by its bare address.
          return up[exporterAddress] == "1" && qswUp[host(1)] == "1";
        },
        std::chrono::seconds(90));
    EXPECT_TRUE(seen) << "up: " << testing::PrintToString(up)
                      << "\nqsw_up: " << testing::PrintToString(qswUp)
                      << "\nprometheus: " << prometheus.err().toStdString()
                      << "\nexporter: " << exporter.err().toStdString();
  }
  std::filesystem::remove_all(dir);
  EXPECT_EQ(exporter.terminate(SIGTERM), 0);
}

}  // namespace
