// Certificates for the exporter's TLS tests, made with the openssl program in a
// temporary folder: a CA, a server certificate for the given IP addresses, an
// expired one with the same key, a client certificate from the CA and a
// stranger's self-signed one.
#pragma once

#include <string>
#include <vector>

struct TestCertificates {
  std::string dir;  // ca.crt, server.crt/.key, expired.crt, client.crt/.key, stranger.crt/.key

  // "" when made, else why not (no openssl, or what it said).
  std::string make(const std::vector<std::string>& serverIps);
  std::string path(const std::string& name) const { return dir + "/" + name; }
};

// A bcrypt hash (cost 5, to keep the tests quick) of "secret", made apart from
// the program, and the same with the $2y$ prefix of PHP and htpasswd.
inline const char* const SecretHash =
    "$2b$05$abcdefghijklmnopqrstuuOQiyCxlgf/oeuTqixKmWdcYUh4Hjl0a";
inline const char* const SecretHash2y =
    "$2y$05$abcdefghijklmnopqrstuuOQiyCxlgf/oeuTqixKmWdcYUh4Hjl0a";
// "other-pass".
inline const char* const OtherHash = "$2b$05$ABCDEFGHIJKLMNOPQRSTUuU6dLNqjhDbO1714E5PquvlcEVJnPE1m";
