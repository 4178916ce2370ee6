#include "cmd/ondrik/internal/auth/token.h"

#include <array>
#include <cstdint>
#include <vector>

#include "internal/platform/core/ascii.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::auth {

namespace {

constexpr std::string_view kBase32Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// The id segment's encoding, built once.
const std::array<std::uint8_t, 256>& sessionTokenIDEncoding() {
  static const std::array<std::uint8_t, 256> kMap = [] {
    std::array<std::uint8_t, 256> m{};
    m.fill(0xFF);
    for (std::size_t i = 0; i < kBase32Alphabet.size(); ++i)
      m[static_cast<unsigned char>(kBase32Alphabet[i])] = static_cast<std::uint8_t>(i);
    return m;
  }();
  return kMap;
}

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

Result<std::string> decodeBase32NoPadding(std::string_view text) {
  const auto& map = sessionTokenIDEncoding();
  std::string src;
  src.reserve(text.size());
  for (const char c : text)
    if (c != '\r' && c != '\n') src.push_back(c);

  std::string out;
  std::size_t i = 0;
  while (i < src.size()) {
    std::array<std::uint8_t, 8> q{};
    std::size_t n = 0;
    for (; n < 8 && i < src.size(); ++n, ++i) {
      const std::uint8_t v = map[static_cast<unsigned char>(src[i])];
      if (v == 0xFF) return failf("illegal base32 data at input byte {}", i);
      q[n] = v;
    }
    // Bytes a group of n characters carries: 8->5, 7->4, 5->3, 4->2, 2->1;
    // the other lengths are not produced by an encoder and yield nothing.
    const std::array<std::uint8_t, 5> b{
        static_cast<std::uint8_t>(q[0] << 3 | q[1] >> 2),
        static_cast<std::uint8_t>(q[1] << 6 | q[2] << 1 | q[3] >> 4),
        static_cast<std::uint8_t>(q[3] << 4 | q[4] >> 1),
        static_cast<std::uint8_t>(q[4] << 7 | q[5] << 2 | q[6] >> 3),
        static_cast<std::uint8_t>(q[6] << 5 | q[7]),
    };
    std::size_t take = 0;
    switch (n) {
      case 8: take = 5; break;
      case 7: take = 4; break;
      case 5: take = 3; break;
      case 4: take = 2; break;
      case 2: take = 1; break;
      default: take = 0; break;
    }
    out.append(reinterpret_cast<const char*>(b.data()), take);
  }
  return out;
}

Result<codec::Uuid> SessionTokenID(std::string_view token) {
  if (token.size() < sessionTokenPrefix.size() || token.substr(0, sessionTokenPrefix.size()) != sessionTokenPrefix)
    return failf("session token: missing {} prefix", quote(sessionTokenPrefix));
  const auto pieces = splitUnderscore(token.substr(sessionTokenPrefix.size()));
  if (pieces.size() != 3) return failf("session token: want 3 segments after prefix, got {}", pieces.size());

  auto raw = decodeBase32NoPadding(ascii::upper(pieces[1]));
  if (!raw.has_value()) return fail(wrap(raw.error(), "session token: decode id segment"));
  if (raw->size() < 16) return failf("session token: id segment decoded to {} bytes, need 16", raw->size());

  std::array<std::uint8_t, 16> id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>((*raw)[i]);
  return codec::Uuid(id);
}

}  // namespace ondrik::auth
