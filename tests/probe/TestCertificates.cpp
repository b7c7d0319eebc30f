/*
 * Makes the test keys and certificates by running openssl once per step, in a fixed order. Later
 * steps read what earlier ones wrote: signing needs the CA's key and certificate and the request's
 * .csr file. The first step that fails ends the run, and its error text becomes the result.
 */
#include "TestCertificates.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ProbeTestSupport.h"

std::string TestCertificates::make(const std::vector<std::string>& serverIps) {
  const char* const openssl = "/usr/bin/openssl";
  if (access(openssl, X_OK) != 0)
    return "openssl is not installed (Debian package openssl; scripts/install-deps)";
  dir = tempPath("pki");
  std::filesystem::create_directories(dir);
  // Two addresses A and B give "subjectAltName=IP:A,IP:B". The names go in a file for the signing
  // step, since openssl x509 -req does not copy extensions from a request by default.
  std::string san = "subjectAltName=";
  for (size_t i = 0; i < serverIps.size(); ++i)
    san += (i ? ",IP:" : "IP:") + serverIps[i];
  std::ofstream(path("server.ext")) << san << "\n";
  // EC keys: quick to make, which RSA's are not on a loaded machine.
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                       "-nodes"};
  // Makes a new key along with the request; -nodes leaves the key unencrypted, so no passphrase is
  // asked for.
  auto request = [&](const std::string& name, const std::string& subject) {
    std::vector<std::string> args = {"req"};
    args.insert(args.end(), ec.begin(), ec.end());
    args.insert(args.end(), {"-keyout", path(name + ".key"), "-out", path(name + ".csr"), "-subj",
                             "/CN=" + subject});
    return args;
  };
  // The request and the output are named apart so that one request can be signed twice: server.csr
  // yields both server.crt and expired.crt, which therefore share server.key.
  auto sign = [&](const std::string& csr, const std::string& out, const std::string& days,
                  bool server) {
    // The serial is derived from the output name, to tell apart certificates issued by the same
    // CA.
    std::vector<std::string> args = {
        "x509",        "-req",
        "-in",         path(csr + ".csr"),
        "-CA",         path("ca.crt"),
        "-CAkey",      path("ca.key"),
        "-out",        path(out + ".crt"),
        "-days",       days,
        "-set_serial", std::to_string(std::hash<std::string>{}(out) % 100000)};
    if (server)
      args.insert(args.end(), {"-extfile", path("server.ext")});
    return args;
  };
  std::vector<std::string> ca = {"req", "-x509"};
  ca.insert(ca.end(), ec.begin(), ec.end());
  ca.insert(ca.end(), {"-keyout", path("ca.key"), "-out", path("ca.crt"), "-days", "2", "-subj",
                       "/CN=qsw test CA"});
  // With -x509 the certificate is signed by its own key, so it does not chain to ca.crt.
  std::vector<std::string> stranger = {"req", "-x509"};
  stranger.insert(stranger.end(), ec.begin(), ec.end());
  stranger.insert(stranger.end(), {"-keyout", path("stranger.key"), "-out", path("stranger.crt"),
                                   "-days", "2", "-subj", "/CN=stranger"});
  const std::vector<std::vector<std::string>> steps = {
      ca,
      request("server", serverIps.empty() ? "localhost" : serverIps[0]),
      sign("server", "server", "2", true),
      // Its end a day before its start: expired from the moment it is made.
      sign("server", "expired", "-1", true),
      request("client", "prometheus"),
      sign("client", "client", "2", false),
      stranger,
  };
  for (const auto& step : steps) {
    const ProgramRun run = runProgram(openssl, step);
    if (run.exitCode != 0)
      return "openssl " + step[0] + " failed: " + run.err;
  }
  return "";
}
