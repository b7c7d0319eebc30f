// The file's layout and its checks; each key's name is in one table per section.
#include "http/WebConfig.h"

#include <gnutls/gnutls.h>
#include <yaml-cpp/yaml.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Turns the YAML web configuration into a checked WebConfig, or into a text that says why not.
// WebConfig::load parses the file and hands each section it finds to readTls, readUsers or
// readServerConfig. A reader stops at the first problem by throwing Failure, which load turns into
// its error text, so neither a Failure nor a YAML exception reaches its caller. readTls also loads
// the PEM files and tries them in GnuTLS before it accepts the section.
// TlsServerConfig::priorities stands apart and derives its string from minVersion alone.
const std::array<std::pair<const char*, ClientAuth>, 5> ClientAuthNames{{
    {"NoClientCert", ClientAuth::NoClientCert},
    {"RequestClientCert", ClientAuth::RequestClientCert},
    {"RequireAnyClientCert", ClientAuth::RequireAnyClientCert},
    {"VerifyClientCertIfGiven", ClientAuth::VerifyClientCertIfGiven},
    {"RequireAndVerifyClientCert", ClientAuth::RequireAndVerifyClientCert},
}};

const std::array<std::pair<const char*, TlsVersion>, 4> VersionNames{{
    {"TLS10", TlsVersion::Tls10},
    {"TLS11", TlsVersion::Tls11},
    {"TLS12", TlsVersion::Tls12},
    {"TLS13", TlsVersion::Tls13},
}};

// Only headers that harden a browser's view may be set; the rest belong to the
// server (Content-Type, Content-Length) or to the authentication.
const std::set<std::string> SettableHeaders{"Content-Security-Policy", "X-Frame-Options",
                                            "X-Content-Type-Options", "X-XSS-Protection",
                                            "Strict-Transport-Security"};

// Not derived from std::exception, so a handler has to name this type to read the reason; load()
// does, and each throw here happens beneath it.
struct Failure {
  std::string why;
};

// A mapping whose keys must all be in known; "where" names it in the reason.
void checkKeys(const YAML::Node& node, const std::set<std::string>& known,
               const std::string& where) {
  if (!node.IsMap())
    throw Failure{where + ": expected a mapping"};
  for (const auto& item : node) {
    const std::string key = item.first.as<std::string>();
    if (!known.count(key))
      throw Failure{(where.empty() ? "" : where + ": ") + "unknown key '" + key + "'"};
  }
}

// A missing key, a null and an empty string all come back as "", so callers treat the three alike
// as not given.
std::string scalar(const YAML::Node& node, const std::string& key) {
  const YAML::Node value = node[key];
  if (!value || value.IsNull())
    return {};
  if (!value.IsScalar())
    throw Failure{key + ": expected a string"};
  return value.as<std::string>();
}

std::string readFile(const std::string& path, const std::string& key) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // Inserting a stream buffer that yields no characters sets the failbit, so an empty file is
  // refused here as well.
  if (!in || !(text << in.rdbuf()))
    throw Failure{key + ": cannot read " + path};
  return text.str();
}

// The datum points into text without copying it, so text has to outlive the GnuTLS call. The cast
// is there because the C struct's member is not const.
gnutls_datum_t datum(const std::string& text) {
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())), unsigned(text.size())};
}

// The same calls the server makes later, so that what loads here serves there.
void checkPems(const TlsServerConfig& tls) {
  gnutls_certificate_credentials_t credentials = nullptr;
  gnutls_certificate_allocate_credentials(&credentials);
  const gnutls_datum_t cert = datum(tls.certPem), key = datum(tls.keyPem);
  int status = gnutls_certificate_set_x509_key_mem(credentials, &cert, &key, GNUTLS_X509_FMT_PEM);
  std::string why;
  if (status < 0)
    why = "cert_file " + tls.certFile + " and key_file " + tls.keyFile +
          " are no matching PEM certificate and key: " + gnutls_strerror(status);
  if (why.empty() && !tls.clientCaPem.empty()) {
    const gnutls_datum_t ca = datum(tls.clientCaPem);
    status = gnutls_certificate_set_x509_trust_mem(credentials, &ca, GNUTLS_X509_FMT_PEM);
    // The call returns how many certificates it took, so 0 is a failure too: text without a
    // certificate in it. Only a negative status is an error code that gnutls_strerror can explain.
    if (status <= 0)
      why = "client_ca_file " + tls.clientCaFile + " holds no PEM certificate" +
            (status < 0 ? std::string(": ") + gnutls_strerror(status) : "");
  }
  // The reason waits in why until here, so that the credentials are released before the throw
  // leaves the function.
  gnutls_certificate_free_credentials(credentials);
  if (!why.empty())
    throw Failure{why};
}

std::optional<TlsServerConfig> readTls(const YAML::Node& node,
                                       const std::filesystem::path& folder) {
  checkKeys(node, {"cert_file", "key_file", "client_auth_type", "client_ca_file", "min_version"},
            "tls_server_config");
  TlsServerConfig tls;
  // Relative paths are the config file's folder's, as for the other exporters.
  auto path = [&](const std::string& key) -> std::string {
    const std::string value = scalar(node, key);
    // An empty value stays empty, since joining it would give the folder itself and hide a missing
    // key. An absolute value replaces the folder. With the folder /etc/exporter, "../tls/a.pem"
    // becomes /etc/tls/a.pem, by text alone: symbolic links are not looked up.
    return value.empty() ? value : (folder / value).lexically_normal().string();
  };
  tls.certFile = path("cert_file");
  tls.keyFile = path("key_file");
  tls.clientCaFile = path("client_ca_file");
  if (const std::string name = scalar(node, "client_auth_type"); !name.empty()) {
    auto found = std::find_if(ClientAuthNames.begin(), ClientAuthNames.end(),
                              [&](const auto& entry) { return name == entry.first; });
    if (found == ClientAuthNames.end())
      throw Failure{"client_auth_type: unknown '" + name +
                    "' (NoClientCert, RequestClientCert, RequireAnyClientCert, "
                    "VerifyClientCertIfGiven or RequireAndVerifyClientCert)"};
    tls.clientAuth = found->second;
  }
  if (const std::string name = scalar(node, "min_version"); !name.empty()) {
    auto found = std::find_if(VersionNames.begin(), VersionNames.end(),
                              [&](const auto& entry) { return name == entry.first; });
    if (found == VersionNames.end())
      throw Failure{"min_version: unknown '" + name + "' (TLS10, TLS11, TLS12 or TLS13)"};
    tls.minVersion = found->second;
  }
  // A section without a certificate leaves the server on plain HTTP.
  if (tls.certFile.empty() && tls.keyFile.empty() && tls.clientCaFile.empty() &&
      tls.clientAuth == ClientAuth::NoClientCert)
    return std::nullopt;
  // From here on TLS is wanted, so a half-filled section is refused and does not fall back to
  // plain HTTP: key_file alone ends here.
  if (tls.certFile.empty())
    throw Failure{"tls_server_config: cert_file is missing"};
  if (tls.keyFile.empty())
    throw Failure{"tls_server_config: key_file is missing"};
  // The message indexes ClientAuthNames by the enum's value, so that table has to keep the order
  // of ClientAuth: RequireAndVerifyClientCert is 4 in both.
  if (tls.verifiesCertificate() && tls.clientCaFile.empty())
    throw Failure{"tls_server_config: client_auth_type " +
                  std::string(ClientAuthNames[size_t(tls.clientAuth)].first) +
                  " needs client_ca_file"};
  if (!tls.clientCaFile.empty() && !tls.verifiesCertificate())
    throw Failure{
        "tls_server_config: client_ca_file is given but client_auth_type does not "
        "verify client certificates (VerifyClientCertIfGiven or "
        "RequireAndVerifyClientCert)"};
  // The files are read only once the settings agree, so a contradiction is reported before an
  // unreadable file.
  tls.certPem = readFile(tls.certFile, "cert_file");
  tls.keyPem = readFile(tls.keyFile, "key_file");
  if (!tls.clientCaFile.empty())
    tls.clientCaPem = readFile(tls.clientCaFile, "client_ca_file");
  checkPems(tls);
  return tls;
}

std::map<std::string, std::string> readUsers(const YAML::Node& node) {
  if (!node.IsMap())
    throw Failure{"basic_auth_users: expected a mapping of user names to bcrypt hashes"};
  std::map<std::string, std::string> users;
  for (const auto& item : node) {
    const std::string user = item.first.as<std::string>();
    if (!item.second.IsScalar())
      throw Failure{"basic_auth_users: " + user + ": expected a bcrypt hash"};
    // In "$2y$10$" the dollar signs stand at 0, 3 and 6, and these 7 characters plus 53 make 60.
    // The length is compared first, so the indexes after it exist.
    const std::string hash = item.second.as<std::string>();
    // $2a$, $2b$ or $2y$, a two-digit cost and 53 characters of salt and hash.
    if (hash.size() != 60 || hash[0] != '$' || hash[1] != '2' ||
        std::string("aby").find(hash[2]) == std::string::npos || hash[3] != '$' || hash[6] != '$')
      throw Failure{"basic_auth_users: " + user +
                    ": the password must be a bcrypt hash ($2y$..., e.g. from htpasswd -nBC 10)"};
    // Basic authentication sends "user:password" and the first colon ends the user name, so a name
    // with a colon could never match.
    if (user.find(':') != std::string::npos)
      throw Failure{"basic_auth_users: " + user + ": a user name cannot hold ':'"};
    users[user] = hash;
  }
  return users;
}

std::vector<std::pair<std::string, std::string>> readServerConfig(const YAML::Node& node) {
  checkKeys(node, {"headers"}, "http_server_config");
  std::vector<std::pair<std::string, std::string>> headers;
  const YAML::Node list = node["headers"];
  if (!list || list.IsNull())
    return headers;
  if (!list.IsMap())
    throw Failure{"http_server_config: headers: expected a mapping of names to values"};
  for (const auto& item : list) {
    const std::string name = item.first.as<std::string>();
    if (!SettableHeaders.count(name))
      throw Failure{"http_server_config: headers: " + name +
                    " cannot be set (only Content-Security-Policy, X-Frame-Options, "
                    "X-Content-Type-Options, X-XSS-Protection, Strict-Transport-Security)"};
    if (!item.second.IsScalar())
      throw Failure{"http_server_config: headers: " + name + ": expected a string"};
    const std::string value = item.second.as<std::string>();
    // A CR or LF, which a quoted YAML string can hold, would end the header early and send the
    // rest of the value as further lines of the response.
    if (value.find_first_of("\r\n") != std::string::npos)
      throw Failure{"http_server_config: headers: " + name + ": a value is one line"};
    headers.emplace_back(name, value);
  }
  return headers;
}

}  // namespace

// Switches off every version, then adds minVersion and each newer one. Tls12 has the value 2, so
// the loop starts at the third entry and gives "NORMAL:-VERS-ALL:+VERS-TLS1.2:+VERS-TLS1.3".
// Versions must keep the order of TlsVersion, as the value is the index.
std::string TlsServerConfig::priorities() const {
  static const char* const Versions[] = {"+VERS-TLS1.0", "+VERS-TLS1.1", "+VERS-TLS1.2",
                                         "+VERS-TLS1.3"};
  std::string text = "NORMAL:-VERS-ALL";
  for (size_t v = size_t(minVersion); v < std::size(Versions); ++v)
    text += std::string(":") + Versions[v];
  return text;
}

std::shared_ptr<const WebConfig> WebConfig::load(const std::string& path, std::string& error) {
  try {
    // A file that cannot be opened throws a YAML::Exception too, so it ends in the second handler
    // below, like a syntax error.
    const YAML::Node root = YAML::LoadFile(path);
    auto config = std::make_shared<WebConfig>();
    if (root.IsNull())
      return config;  // an empty file: plain HTTP, no login, as without one
    checkKeys(root, {"tls_server_config", "basic_auth_users", "http_server_config"}, "");
    // Made absolute first, since the parent of a bare file name is empty. The certificate paths
    // then no longer depend on the working directory.
    const std::filesystem::path folder =
        std::filesystem::absolute(std::filesystem::path(path)).parent_path();
    // A section that is named but left empty parses as null and counts as absent.
    if (const YAML::Node tls = root["tls_server_config"]; tls && !tls.IsNull())
      config->tls = readTls(tls, folder);
    if (const YAML::Node users = root["basic_auth_users"]; users && !users.IsNull())
      config->users = readUsers(users);
    if (const YAML::Node server = root["http_server_config"]; server && !server.IsNull())
      config->headers = readServerConfig(server);
    return config;
  } catch (const Failure& failure) {
    error = path + ": " + failure.why;
  } catch (const YAML::Exception& e) {
    error = path + ": " + e.what();
  }
  return nullptr;
}
