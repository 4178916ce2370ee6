/*
 * Implements the helpers the session tests share: configuration files on disk, a clock that does
 * not wait, a runner that installs that clock for login, and a builder of session tokens.
 * sessionToken() turns a UUID into raw bytes and passes them through base32() to form the token's
 * payload.
 */
#include "tests/cmd/ondrik/commands/session/session_fixture.h"

#include <cstdint>
#include <filesystem>

#include "cmd/ondrik/internal/auth/token.h"
#include "tests/testkit/seams.h"

namespace ondrik::sessiontest {

void ConfigHome::writeConfig(const std::string& text, mode_t mode) const {
  std::filesystem::create_directories(configDir());
  ::chmod(configDir().c_str(), 0700);
  testkit::writeFile(configPath(), text, mode);
}

bool ConfigHome::configExists() const { return std::filesystem::exists(configPath()); }

std::string ConfigHome::readConfig() const { return testkit::readFile(configPath()); }

mode_t modeOf(const std::string& path) {
  struct stat st {};
  // A failed stat yields 0, so a missing file fails a comparison with 0600 instead of stopping the
  // test.
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

bool FakeClock::Sleep(const Context& ctx, std::chrono::nanoseconds d) const {
  sleeps.push_back(d);
  // Time advances even when the context is cancelled; only the return value reports that.
  now += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
  return !ctx.cancelled();
}

testkit::RunResult runWithClock(std::vector<std::string> args, std::map<std::string, std::string> env,
                                std::shared_ptr<const commands::Clock> clock) {
  // Only what the test gives: no default server, token or search path.
  testkit::RunOptions opts;
  opts.env = {{"KORVANE_URL", testkit::kUnset}, {"KORVANE_TOKEN", testkit::kUnset}, {"PATH", testkit::kUnset}};
  // Runs after the defaults, so a variable the test supplies replaces its unset marker.
  for (auto& [k, v] : env) opts.env[k] = std::move(v);
  testkit::WithLoginClock onClock(std::move(clock));
  return testkit::runCliWith(std::move(args), std::move(opts));
}

namespace {
std::string base32(const std::string& raw) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  std::uint32_t buf = 0;
  int bits = 0;
  for (unsigned char c : raw) {
    buf = (buf << 8) | c;
    bits += 8;
    // Fewer than 5 bits remain after each byte, so old bits shifted off the top of the buffer are
    // never needed. Byte 0x6b (01101011) emits 01101, 13, "N", and carries 011.
    while (bits >= 5) {
      out.push_back(kAlphabet[(buf >> (bits - 5)) & 31]);
      bits -= 5;
    }
  }
  // Pads the last group with zero bits and adds no "=". A 16-byte UUID has 128 bits: 25 full
  // groups and 3 bits over, so 26 characters.
  if (bits > 0) out.push_back(kAlphabet[(buf << (5 - bits)) & 31]);
  return out;
}
}  // namespace

std::string sessionToken(const std::string& uuid) {
  std::string raw;
  for (std::size_t i = 0; i < uuid.size();) {
    if (uuid[i] == '-') {
      ++i;
      continue;
    }
    raw.push_back(static_cast<char>(std::stoi(uuid.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return std::string(auth::sessionTokenPrefix) + "live_" + base32(raw) + "_c2lnbmF0dXJl";
}

}  // namespace ondrik::sessiontest
