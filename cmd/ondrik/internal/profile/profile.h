// The per-user configuration file (named profiles of server URL and bearer
// token) and the resolution of the server and token in effect for a run from
// flags, environment and that file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/platform/codec/record.h"
#include "internal/platform/core/context.h"
#include "internal/platform/core/env.h"
#include "internal/platform/core/errors.h"
#include "internal/platform/fsx/fs.h"

namespace ondrik::profile {

inline constexpr mode_t profileFileMode = 0600;
inline constexpr mode_t profileDirMode = 0700;

struct Profile {
  std::string Name;
  std::string Server;
  std::string Token;
  friend bool operator==(const Profile&, const Profile&) = default;
  static const codec::RecordDesc& Desc();
};

struct File {
  std::string Default;  // omitted when empty
  std::map<std::string, Profile> Profiles;
  friend bool operator==(const File&, const File&) = default;
  static const codec::RecordDesc& Desc();
};

struct ResolveOptions {
  std::string ProfileName;  // --profile
  std::string Server;       // --server
  std::string TokenFile;    // --token-file
  EnvLookup Env;            // may be empty: then no variable is found
  Context Ctx = Context::background();  // the run's: ends the wait on a --token-file pipe
};

struct Resolved {
  std::string Server;
  std::string Token;
  friend bool operator==(const Resolved&, const Resolved&) = default;
};

// The configuration file grants some permission to its group or to others.
class InsecureModeError final : public ErrorNode {
 public:
  InsecureModeError(std::string path, mode_t mode) : Path(std::move(path)), Mode(mode) {}
  std::string text() const override;

  std::string Path;
  mode_t Mode;
};

inline constexpr Sentinel ErrNoServer{
    [] { return newError("no server configured (set --server, KORVANE_URL, or run 'ondrik login')"); }};
inline constexpr Sentinel ErrNoToken{[] {
  return newError(
      "authentication required: run 'ondrik login --server <url>' (or set KORVANE_TOKEN / --token-file)");
}};
// The largest bearer token, from any source: what a token file may hold, and
// far below what a request's header block may carry.
inline constexpr std::size_t kMaxTokenBytes = 65536;

// The file system's not-found error: a missing configuration file matches it.
using fsx::ErrNotExist;

// <XDG_CONFIG_HOME>/ondrik/config.json, else <HOME>/.config/ondrik/config.json.
Result<std::string> DefaultPath(const EnvLookup& env);

// The largest configuration file: far more than any set of profiles, and a
// bound on what a file in its place makes a run read.
inline constexpr std::size_t kMaxConfigBytes = 1 << 20;

// Reads the file after checking that only its owner has access to it: a
// regular file of at most kMaxConfigBytes, whose read ends with `ctx`.
Result<File> Load(const Context& ctx, const std::string& path);

// Writes the file owner-only by the rule of every file at a user's path
// (fsx::writeFile: replaced in one step, or refused with the old file kept;
// through a link, the link's target replaced so and the link kept), creating
// its directory owner-only. A text longer than kMaxConfigBytes, which Load
// would refuse, is refused before anything is written.
Result<void> Save(const Context& ctx, const std::string& path, const File& file);

// An advisory lock on <path>.lock, released when the object goes. A run that
// loads the file, changes it and saves it holds the lock throughout, so that
// concurrent runs do not lose one another's profiles.
class FileLock {
 public:
  explicit FileLock(fsx::UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  fsx::UniqueFd fd_;
};

// Takes the lock of the file at `path`, creating the lock file (and the
// directory) owner-only. Waits while another run holds it; the wait ends with
// the context's cancellation.
Result<FileLock> Lock(const Context& ctx, const std::string& path);

// Server: flag, KORVANE_URL, profile. Token: token file, KORVANE_TOKEN,
// profile. A missing server or token is reported as ErrNoServer / ErrNoToken
// together with what was found; other errors come with an empty Resolved.
struct ResolveResult {
  Resolved resolved;
  std::optional<Error> err;
};
ResolveResult Resolve(const ResolveOptions& opts);

// The config.json text of `file`: two-blank indentation, keys in byte order,
// '<', '>' and '&' escaped, no final newline.
Result<std::string> encodeFile(const File& file);

}  // namespace ondrik::profile
