#include "http/BasicAuth.h"

#include <crypt.h>
#include <gnutls/crypto.h>

#include <memory>

namespace {

// Compares all of both, so that the time taken says nothing of where they differ.
bool equalConstantTime(const std::string& a, const std::string& b) {
  const size_t size = std::max(a.size(), b.size());
  unsigned char differ = a.size() != b.size();
  for (size_t i = 0; i < size; ++i)
    differ |= (i < a.size() ? a[i] : 0) ^ (i < b.size() ? b[i] : 0);
  return differ == 0;
}

std::string sha256(const std::string& text) {
  unsigned char digest[32];
  gnutls_hash_fast(GNUTLS_DIG_SHA256, text.data(), text.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

}  // namespace

bool BasicAuth::check(const std::map<std::string, std::string>& users, const std::string& user,
                      const std::string& password) {
  if (users.empty())
    return false;
  const auto found = users.find(user);
  // An unknown user costs a bcrypt as well, so that timing does not tell which
  // names exist; the first user's hash has the cost the others have.
  const std::string& hash = found != users.end() ? found->second : users.begin()->second;
  const std::string key = user + '\0' + hash + '\0' + sha256(password);
  {
    std::lock_guard guard(m_lock);
    if (found != users.end() && m_passed.count(key))
      return true;
  }
  auto data = std::make_unique<crypt_data>();  // 32 KiB: not on the event thread's stack
  const char* result = crypt_r(password.c_str(), hash.c_str(), data.get());
  const bool match =
      found != users.end() && result && result[0] != '*' && equalConstantTime(result, hash);
  if (match) {
    std::lock_guard guard(m_lock);
    // Logins are few; a flood of distinct ones (each costing a bcrypt first)
    // cannot grow the set without bound.
    if (m_passed.size() >= 1024)
      m_passed.clear();
    m_passed.insert(key);
  }
  return match;
}
