// The offline diagnostics bundle: eight members collected in-process (build
// identity, four server answers, the masked profile, the names of the set
// KORVANE_ variables and the command tree), written as a gzip-compressed pax
// tar. Nothing here knows the command line.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/ondrik/internal/profile/profile.h"
#include "internal/platform/codec/values.h"
#include "internal/platform/core/context.h"
#include "internal/platform/core/env.h"
#include "internal/platform/core/errors.h"
#include "cmd/ondrik/internal/secrets/sent_secrets.h"
#include "internal/platform/httpx/http.h"

namespace ondrik::client {
class ClientInterface;
}

namespace ondrik::support {

// The tool's build identity, as --version prints it.
struct VersionInfo {
  std::string Version;
  std::string Commit;
  std::string Date;
};

// Nanosecond resolution on the platforms we build for.
using Time = std::chrono::system_clock::time_point;

// A byte sink; its error ends the archive.
using Writer = std::function<Result<void>(std::string_view data)>;

struct BuildOptions {
  std::shared_ptr<client::ClientInterface> Client;  // authenticated; required
  profile::Profile Profile;                         // shown masked
  EnvLookup Env;                                    // empty: every listed name counts as set
  std::vector<std::string> EnvNames;                // candidate variable names
  Time Now;                                         // modification time of every entry
  VersionInfo Version;
  std::vector<std::string> CommandTree;
};

// The archive's entries, in archive order.
inline constexpr std::array<std::string_view, 8> MemberNames = {
    "version.txt",  "server-version.json",  "health.json",      "openapi.json",
    "whoami.json",  "config-redacted.json", "env-redacted.txt", "command-tree.txt",
};

struct Member {
  std::string Name;
  std::string Content;
};

// Fetched bodies are cut here without notice.
inline constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;
// How much of a member is compressed between two looks at the run's
// cancellation.
inline constexpr std::size_t kArchivePieceBytes = 1024 * 1024;

// Collects every member, then writes the whole archive to `w`. A member that
// cannot be produced fails the build before anything is written. Every
// member is masked whole with SentSecrets::mask, through the record the
// context carries (the profile's token added to it); a fetch that fails
// quotes its body as that record shows it. The run's cancellation ends it:
// with "support bundle: <member>: context canceled" while members are
// collected or masked (nothing is written then), as writeArchive says while
// the archive is written.
[[nodiscard]] Result<void> Build(const Context& ctx, const Writer& w, const BuildOptions& opts);
// Build into memory: the archive's bytes.
[[nodiscard]] Result<std::string> BufferBuild(const Context& ctx, const BuildOptions& opts);

// --- the steps of Build --------------------------------------------------

// One client operation without parameters, called with no request editors.
using Operation = std::function<Result<httpx::Response>(const Context& ctx)>;

// The body of a 2xx answer as it came (at most kMaxBodyBytes). Errors:
// "call: <cause>", "read body: <cause>", "HTTP <status>: <body>" with the
// body masked by the context's mask, then cut at 256 bytes and marked "…"
// (output::OtherStatus::StatusText).
[[nodiscard]] Result<std::string> fetchJSON(const Context& ctx, const Operation& op);

// A member as `mask` shows it, masked whole (a secret may stand across any
// cut of it) with the run's cancellation looked at as the mask reads it.
// Fails with the context's error once it is cancelled.
[[nodiscard]] Result<std::string> maskMember(const Context& ctx, const TextMask& mask, std::string_view content);
// Member 6: the profile as indented JSON, keys sorted, secret-like keys
// masked and the server URL's user part masked (httpx::redactUrl), plus a
// line feed.
[[nodiscard]] Result<std::string> redactProfile(const profile::Profile& p);
// Masks, at any depth, every object member whose key looks secret
// (isSecretKey).
void redactSecrets(codec::JsonValue& v);
// Member 7: the sorted, distinct KORVANE_ names that are set, one a line.
std::string redactedEnv(const EnvLookup& env, const std::vector<std::string>& names);
// Member 8: the sorted, distinct command paths, one a line.
std::string formatCommandTree(std::vector<std::string> paths);
// Member 1: "version=%s commit=%s date=%s\n" with defaults for empty texts.
std::string formatVersion(std::string_view version, std::string_view commit, std::string_view date);
// The gzip-compressed pax tar of `members`, each a regular file with mode
// 0600, owner and group 0 and modification time `now`. Errors: "write header
// <name>: <cause>", "write body <name>: <cause>", "close tar: <cause>",
// "close gzip: <cause>", or "cannot load libarchive.so.13: <reason>" when the
// library (opened here, at the first archive) cannot be used. A member is
// compressed kArchivePieceBytes at a time; `ctx` cancelled before a piece
// ends it with "write body <name>: context canceled".
[[nodiscard]] Result<void> writeArchive(const Writer& w, const std::vector<Member>& members, Time now,
                                        const Context& ctx = Context::background());

}  // namespace ondrik::support
