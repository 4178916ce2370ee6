// A scratch directory for a test's files, and whole-file reads and writes.
// Header-only so that tests which do not link the testkit can use it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace ondrik::testkit {

// Writes `text` to `path` (created or truncated), then gives it `mode`.
inline void writeFile(const std::string& path, std::string_view text, mode_t mode = 0600) {
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  ::chmod(path.c_str(), mode);
}

// The whole content of `path`; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A fresh empty directory, removed with everything in it at scope end.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "ondrik-test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    else path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // <dir>/<name>
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Writes <dir>/<name> with `mode` and returns its path.
  std::string write(std::string_view name, std::string_view text, mode_t mode = 0600) const {
    std::string p = file(name);
    writeFile(p, text, mode);
    return p;
  }
  std::string read(std::string_view name) const { return readFile(file(name)); }
  // Names in the directory, sorted.
  std::vector<std::string> list() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(path_, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string path_;
};

}  // namespace ondrik::testkit
