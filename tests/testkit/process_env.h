// The one place the tests change the process environment: what libcurl and
// gRPC read for proxies and trust stores, and what the support bundle lists,
// come from the process, not from the run's Deps.Env.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace ondrik::testkit {

// Sets each variable to its value (removes it where the value is nullopt)
// for the life of the scope, then puts back what was there before.
class WithProcessEnv {
 public:
  explicit WithProcessEnv(const std::map<std::string, std::optional<std::string>>& vars) {
    for (const auto& [name, value] : vars) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      put(name, value);
    }
  }
  WithProcessEnv(const std::string& name, std::optional<std::string> value)
      : WithProcessEnv(std::map<std::string, std::optional<std::string>>{{name, std::move(value)}}) {}
  ~WithProcessEnv() {
    for (const auto& [name, value] : saved_) put(name, value);
  }
  WithProcessEnv(const WithProcessEnv&) = delete;
  WithProcessEnv& operator=(const WithProcessEnv&) = delete;

 private:
  static void put(const std::string& name, const std::optional<std::string>& value) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// The whole of what the REST transport reads from the process, for the life
// of the scope: its proxy and trust-store variables are `vars` and no
// other (an empty map: no proxy and the platform's trust store).
class WithTransportEnv : public WithProcessEnv {
 public:
  explicit WithTransportEnv(const std::map<std::string, std::string>& vars = {}) : WithProcessEnv(all(vars)) {}

 private:
  static std::map<std::string, std::optional<std::string>> all(const std::map<std::string, std::string>& vars) {
    std::map<std::string, std::optional<std::string>> out;
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy",
                             "REQUEST_METHOD", "SSL_CERT_FILE", "SSL_CERT_DIR"})
      out[name] = std::nullopt;
    for (const auto& [name, value] : vars) out[name] = value;
    return out;
  }
};

}  // namespace ondrik::testkit
