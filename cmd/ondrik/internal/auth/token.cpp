/*
 * Recovers the session UUID from a token by parsing alone: the prefix is checked and cut off, the
 * rest split at underscores, and the middle piece decoded from base32.
 */
#include "cmd/ondrik/internal/auth/token.h"

#include <array>
#include <cstdint>
#include <vector>

#include "internal/platform/core/ascii.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::auth {

namespace {

// Empty pieces are kept: "a__b" gives "a", "" and "b", and an empty input gives one empty piece.
std::vector<std::string_view> splitUnderscore(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto pos = s.find('_');
    if (pos == std::string_view::npos) {
      out.push_back(s);
      return out;
    }
    out.push_back(s.substr(0, pos));
    s.remove_prefix(pos + 1);
  }
}

}  // namespace

Result<codec::Uuid> SessionTokenID(std::string_view token) {
  if (token.size() < sessionTokenPrefix.size() || token.substr(0, sessionTokenPrefix.size()) != sessionTokenPrefix)
    return failf("session token: missing {} prefix", quote(sessionTokenPrefix));
  const auto pieces = splitUnderscore(token.substr(sessionTokenPrefix.size()));
  if (pieces.size() != 3) return failf("session token: want 3 segments after prefix, got {}", pieces.size());

  // Upper-cased first, so that an id segment in lower case decodes too.
  auto raw = codec::decodeBase32NoPadding(ascii::upper(pieces[1]));
  if (!raw.has_value()) return fail(wrap(raw.error(), "session token: decode id segment"));
  // Sixteen bytes take 26 base32 characters; bytes past the sixteenth are accepted and ignored.
  if (raw->size() < 16) return failf("session token: id segment decoded to {} bytes, need 16", raw->size());

  std::array<std::uint8_t, 16> id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>((*raw)[i]);
  return codec::Uuid(id);
}

}  // namespace ondrik::auth
