// The members the tool writes itself, and the masking that keeps tokens and
// secret fields out of them.
#include <algorithm>
#include <set>

#include "cmd/ondrik/internal/secrets/sent_secrets.h"
#include "cmd/ondrik/internal/support/bundle.h"
#include "internal/platform/codec/codec.h"
#include "internal/platform/httpx/url.h"

namespace ondrik::support {
namespace {

// Sorting comes first because `std::unique` drops only neighbouring equals: {"b", "a", "b"}
// becomes "a\nb\n". An empty list gives an empty text.
std::string linesOf(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  std::string out;
  for (const auto& s : items) {
    out += s;
    out += '\n';
  }
  return out;
}

}  // namespace

// Works in place. A value under a secret key is replaced whole, whatever its type, so nothing
// below it is visited; scalars elsewhere stay as they are.
void redactSecrets(codec::JsonValue& v) {
  if (v.isObject()) {
    for (auto& [key, member] : v.object()) {
      if (isSecretKey(key)) {
        member = codec::JsonValue(std::string(kSecretMask));
      } else {
        redactSecrets(member);
      }
    }
  } else if (v.isArray()) {
    // Elements have no key of their own, so a plain string in a list stays; only objects nested in
    // it can lose members.
    for (auto& elem : v.array()) redactSecrets(elem);
  }
}

Result<std::string> redactProfile(const profile::Profile& p) {
  codec::JsonValue v(codec::JsonObject{
      {"name", codec::JsonValue(p.Name)},
      {"server", codec::JsonValue(p.Server)},
      {"token", codec::JsonValue(p.Token)},
  });
  // This judges keys, not values, so a password inside the server text needs the separate URL step
  // below.
  redactSecrets(v);
  // A server URL may carry credentials of its own.
  if (auto& server = v.object()["server"]; server.isString())
    server = codec::JsonValue(httpx::redactUrl(server.string()));
  return codec::encodeJsonIndent(v);
}

std::string redactedEnv(const EnvLookup& env, const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  std::set<std::string_view> seen;
  for (const auto& n : names) {
    // `seen` holds views into `names`, which outlives it.
    if (!n.starts_with("KORVANE_") || !seen.insert(n).second) continue;
    // Only presence counts; the value is dropped and never reaches the member.
    if (env && !env(n).has_value()) continue;
    kept.push_back(n);
  }
  return linesOf(std::move(kept));
}

std::string formatCommandTree(std::vector<std::string> paths) { return linesOf(std::move(paths)); }

std::string formatVersion(std::string_view version, std::string_view commit, std::string_view date) {
  // With only commit "abc" given, the line reads "version=0.0.0-dev commit=abc date=unknown".
  return fmt::format("version={} commit={} date={}\n", version.empty() ? "0.0.0-dev" : version,
                     commit.empty() ? "unknown" : commit, date.empty() ? "unknown" : date);
}

}  // namespace ondrik::support
