// The check of a basic-authentication login against the web configuration's
// bcrypt hashes, with the system's crypt (libxcrypt, Debian libcrypt-dev), which
// knows $2a$, $2b$ and $2y$. bcrypt is slow on purpose, tens of milliseconds at
// the usual cost, and Prometheus sends the same login with every scrape: a login
// that passed is remembered, by user, stored hash and a SHA-256 of the password,
// so that a scrape pays a hash, not a bcrypt. A changed hash in the file is a new
// key, so a reload needs no forgetting.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

class BasicAuth {
public:
  // Whether user and password match users (user -> bcrypt hash).
  bool check(const std::map<std::string, std::string>& users, const std::string& user,
             const std::string& password);

private:
  std::mutex m_lock;
  std::set<std::string> m_passed;  // keys of logins that matched
};
