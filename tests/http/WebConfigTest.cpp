// The web configuration file: what loads, where its relative paths point, and a
// table of files refused with the reason the operator reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "http/WebConfig.h"
#include "TestCertificates.h"

namespace {

// Each case writes YAML text into a folder of certificates made once for the suite, has
// WebConfig::load read it, and checks either the loaded settings or the error text. The suite's
// setup must run first: it leaves a reason in s_why when the certificates could not be made, and
// every case is then skipped with that reason. The cases share one file name, so a text has to be
// loaded before the next one is written over it.
class WebConfigFile : public testing::Test {
protected:
  static void SetUpTestSuite() { s_why = s_pki.make({"127.0.0.1"}); }
  void SetUp() override {
    if (!s_why.empty())
      GTEST_SKIP() << s_why;
  }
  // Writes text as a config file in the certificates' folder; its path.
  std::string write(const std::string& text) {
    const std::string file = s_pki.path("web.yml");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned. Opening it truncates, so nothing of a longer earlier text
    // remains.
    std::ofstream(file) << text;
    return file;
  }
  static TestCertificates s_pki;
  static std::string s_why;
};

TestCertificates WebConfigFile::s_pki;
std::string WebConfigFile::s_why;

// Relative paths are the file's folder's, whatever the working directory.
TEST_F(WebConfigFile, LoadsEverySectionWithPathsBesideTheFile) {
  const std::string file = write(std::string("tls_server_config:\n"
                                             "  cert_file: server.crt\n"
                                             "  key_file: ./server.key\n"
                                             "  client_auth_type: VerifyClientCertIfGiven\n"
                                             "  client_ca_file: ca.crt\n"
                                             "  min_version: TLS13\n"
                                             "basic_auth_users:\n"
                                             "  prom: ") +
                                 SecretHash + "\n  other: " + SecretHash2y +
                                 "\n"
                                 "http_server_config:\n"
                                 "  headers:\n"
                                 "    X-Frame-Options: deny\n");
  const auto cwd = std::filesystem::current_path();
  // From the root a bare "server.crt" would not lead to the certificates' folder, so paths taken
  // from the working directory would show up here.
  std::filesystem::current_path("/");
  std::string error;
  const auto config = WebConfig::load(file, error);
  // Restored before the first ASSERT, which returns from the test on failure and would leave the
  // whole process in the root directory.
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(config) << error;
  ASSERT_TRUE(config->tls);
  EXPECT_EQ(config->tls->certFile, s_pki.path("server.crt"));
  // The file says "./server.key"; the loaded path must come out without the "./".
  EXPECT_EQ(config->tls->keyFile, s_pki.path("server.key"));
  EXPECT_EQ(config->tls->clientAuth, ClientAuth::VerifyClientCertIfGiven);
  // IfGiven separates the two questions: a certificate that is presented gets checked, but a
  // client without one is not turned away.
  EXPECT_TRUE(config->tls->verifiesCertificate());
  EXPECT_FALSE(config->tls->requiresCertificate());
  // The CA is held as PEM text, unlike the certificate and key, which are held as paths.
  EXPECT_NE(config->tls->clientCaPem.find("BEGIN CERTIFICATE"), std::string::npos);
  // A GnuTLS priority string: all protocol versions are taken out, then TLS 1.3 alone is put back.
  EXPECT_EQ(config->tls->priorities(), "NORMAL:-VERS-ALL:+VERS-TLS1.3");
  EXPECT_EQ(config->users.size(), 2u);
  ASSERT_EQ(config->headers.size(), 1u);
  EXPECT_EQ(config->headers[0].second, "deny");
}

// An empty file, or a TLS section without a certificate, is plain HTTP.
TEST_F(WebConfigFile, WithoutACertificateServesPlainHttp) {
  std::string error;
  for (const char* text : {"", "tls_server_config:\n  min_version: TLS12\n"}) {
    const auto config = WebConfig::load(write(text), error);
    ASSERT_TRUE(config) << error;
    EXPECT_FALSE(config->tls) << text;
  }
}

TEST_F(WebConfigFile, RefusesWhatItCannotServeWithTheReason) {
  // A valid section to build on: a line appended with the same two-space indent becomes one more
  // key of it, and so the only cause of the refusal.
  const std::string tls = "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n";
  // The reason is a fragment of the expected message. Rows that call write("") do so only to learn
  // the folder's name; the loop overwrites that empty file.
  const struct {
    std::string text, reason;
  } cases[] = {
      {"basic_auth_user:\n  prom: x\n", "unknown key 'basic_auth_user'"},
      {tls + "  cipher_suite: x\n", "tls_server_config: unknown key 'cipher_suite'"},
      {tls + "  client_auth_type: RequireClientCert\n",
       "client_auth_type: unknown 'RequireClientCert'"},
      {tls + "  min_version: TLS14\n", "min_version: unknown 'TLS14'"},
      {"tls_server_config:\n  cert_file: server.crt\n", "key_file is missing"},
      {"tls_server_config:\n  key_file: server.key\n", "cert_file is missing"},
      {tls + "  client_auth_type: RequireAndVerifyClientCert\n", "needs client_ca_file"},
      {tls + "  client_ca_file: ca.crt\n", "client_ca_file is given but"},
      {"tls_server_config:\n  cert_file: server.crt\n  key_file: client.key\n",
       "are no matching PEM certificate and key"},
      {"tls_server_config:\n  cert_file: nowhere.crt\n  key_file: server.key\n",
       "cert_file: cannot read " + std::filesystem::path(write("")).parent_path().string() +
           "/nowhere.crt"},
      {tls + "  client_auth_type: VerifyClientCertIfGiven\n  client_ca_file: server.key\n",
       "client_ca_file " + std::filesystem::path(write("")).parent_path().string() +
           "/server.key holds no PEM certificate"},
      {"basic_auth_users:\n  prom: secret\n", "prom: the password must be a bcrypt hash"},
      {"basic_auth_users:\n  - prom\n", "basic_auth_users: expected a mapping"},
      {"http_server_config:\n  headers:\n    Content-Type: text/html\n",
       "Content-Type cannot be set"},
      {"http_server_config:\n  http2: true\n", "http_server_config: unknown key 'http2'"},
      {"tls_server_config: [\n", "end of sequence"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(WebConfig::load(write(c.text), error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << "\ngave: " << error;
    // rfind from position 0 can match only at the start, so this tests that the message begins
    // with the path.
    EXPECT_EQ(error.rfind(s_pki.path("web.yml"), 0), 0u) << "names the file: " << error;
  }
  std::string error;
  EXPECT_FALSE(WebConfig::load(s_pki.path("absent.yml"), error));
  EXPECT_NE(error.find("absent.yml"), std::string::npos) << error;
}

}  // namespace
