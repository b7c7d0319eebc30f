// The web configuration file of the exporter (--web.config.file): TLS, HTTP basic
// authentication and extra response headers, in the YAML layout that other
// Prometheus exporters read, so that one file and one habit serve them all.
//
// It is read with yaml-cpp (Debian libyaml-cpp-dev). Keys it does not know are
// refused rather than ignored: a misspelt "basic_auth_user" must not leave an
// exporter open. Certificate and key files are read and checked as a pair at
// load, so a bad file fails the start (or is kept out by a reload), never a
// handshake later.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class ClientAuth {
  NoClientCert,
  RequestClientCert,           // asked for, neither required nor checked
  RequireAnyClientCert,        // required, not checked
  VerifyClientCertIfGiven,     // checked against client_ca_file when sent
  RequireAndVerifyClientCert,  // required and checked
};

enum class TlsVersion { Tls10, Tls11, Tls12, Tls13 };

struct TlsServerConfig {
  std::string certFile, keyFile, clientCaFile;  // absolute paths
  std::string certPem, keyPem, clientCaPem;     // their contents
  ClientAuth clientAuth = ClientAuth::NoClientCert;
  TlsVersion minVersion = TlsVersion::Tls12;

  bool operator==(const TlsServerConfig&) const = default;
  // The GnuTLS priority string that enforces minVersion.
  std::string priorities() const;
  bool asksForCertificate() const { return clientAuth != ClientAuth::NoClientCert; }
  bool requiresCertificate() const {
    return clientAuth == ClientAuth::RequireAnyClientCert ||
           clientAuth == ClientAuth::RequireAndVerifyClientCert;
  }
  bool verifiesCertificate() const {
    return clientAuth == ClientAuth::VerifyClientCertIfGiven ||
           clientAuth == ClientAuth::RequireAndVerifyClientCert;
  }
};

struct WebConfig {
  std::optional<TlsServerConfig> tls;                        // none: plain HTTP
  std::map<std::string, std::string> users;                  // user -> bcrypt hash; empty: no login
  std::vector<std::pair<std::string, std::string>> headers;  // added to every answer

  // Reads and checks the file; nullptr with the reason in error.
  static std::shared_ptr<const WebConfig> load(const std::string& path, std::string& error);
};
