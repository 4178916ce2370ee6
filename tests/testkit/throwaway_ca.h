// A certificate authority of a test's own, made with the openssl command: its
// certificate, its subject's hashed name (the name a hashed directory keeps
// it under) and certificates for 127.0.0.1 that it signs. Header-only, like
// temp_dir.h.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ondrik::testkit {

// True when the openssl command is on the path.
inline bool haveOpenssl() { return std::system("command -v openssl >/dev/null 2>&1") == 0; }

class ThrowawayCa {
 public:
  // Makes `<path>.pem` (subject CN=<name>) and its key `<path>.key`.
  ThrowawayCa(std::string path, const std::string& name) : path_(std::move(path)) {
    ok_ = run("openssl req -x509" + kKey + "-keyout " + path_ + ".key -out " + cert() + " -days 1 -subj /CN=" + name);
    std::FILE* p = ok_ ? ::popen(("openssl x509 -noout -hash -in " + cert()).c_str(), "r") : nullptr;
    char line[16] = {0};
    ok_ = p != nullptr && std::fgets(line, sizeof line, p) != nullptr;
    if (p != nullptr) ::pclose(p);
    hash_ = std::string(line).substr(0, 8);
    ok_ = ok_ && hash_.size() == 8;
  }

  // Whether the openssl command made the CA.
  bool ok() const { return ok_; }
  std::string cert() const { return path_ + ".pem"; }
  // The subject's hashed name, eight hex digits.
  const std::string& hash() const { return hash_; }

  // A certificate for 127.0.0.1 signed by the CA, `<path>.pem`, with its key
  // `<path>.key` and extensions `<path>.ext`; false when openssl failed.
  bool sign(const std::string& path) const {
    return run("printf 'subjectAltName=IP:127.0.0.1\\n' > " + path + ".ext && openssl req" + kKey + "-keyout " +
               path + ".key -out " + path + ".csr -subj /CN=localhost && openssl x509 -req -in " + path +
               ".csr -CA " + cert() + " -CAkey " + path_ + ".key -CAcreateserial -out " + path +
               ".pem -days 1 -extfile " + path + ".ext");
  }

 private:
  static inline const std::string kKey = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
  static bool run(const std::string& cmd) { return std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()) == 0; }

  std::string path_;
  std::string hash_;
  bool ok_ = false;
};

}  // namespace ondrik::testkit
