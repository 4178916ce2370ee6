#include "cmd/ondrik/internal/secrets/sent_secrets.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "internal/platform/codec/json_reader.h"
#include "internal/platform/codec/json_writer.h"
#include "internal/platform/codec/values.h"
#include "internal/platform/core/ascii.h"
#include "internal/platform/core/strfmt.h"
#include "internal/platform/httpx/url.h"

namespace ondrik {
namespace {

constexpr std::size_t kWordBoundSecretMax = 16;
// A cut's tail this long that begins a secret is dropped wherever it starts.
constexpr std::size_t kSecretTailMin = 8;

bool wordByte(char ch) {
  const auto u = static_cast<unsigned char>(ch);
  return u >= 0x80 || ascii::isAlnum(ch) || ch == '_' || ch == '-';
}

const char kKey = 0;

// `text` as a JSON string literal that escapes only what JSON requires (a
// quote, a backslash, control characters): a masked text keeps its other
// characters as the server wrote them.
std::string jsonLiteral(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(ch) < 0x20) out += fmt::format("\\u{:04x}", static_cast<unsigned char>(ch));
        else out += ch;
    }
  }
  out += '"';
  return out;
}

// The end of the JSON string literal opened at `open` (the closing quote),
// or npos when the text ends first.
std::size_t closingQuote(std::string_view text, std::size_t open) {
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == '"') return i;
  }
  return std::string_view::npos;
}

// `s` with "&", "<" and ">" written as entities, and a quote and an
// apostrophe as `quot` and `apos`.
std::string htmlEscape(std::string_view s, std::string_view quot, std::string_view apos) {
  std::string out;
  for (const char ch : s) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += quot; break;
      case '\'': out += apos; break;
      default: out += ch;
    }
  }
  return out;
}

// A percent-encoded text with the hexadecimal digits of its escapes in lower
// case ("%2f"), as some servers and proxies write them.
std::string lowerHexEscapes(std::string text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] != '%' || !ascii::isHex(text[i + 1]) || !ascii::isHex(text[i + 2])) continue;
    for (std::size_t j = i + 1; j <= i + 2; ++j)
      text[j] = ascii::toLower(text[j]);
    i += 2;
  }
  return text;
}

// Each valid escape "%XX" replaced by its byte; anything else kept.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && ascii::isHex(text[i + 1]) && ascii::isHex(text[i + 2])) {
      out += static_cast<char>(ascii::hexValue(text[i + 1]) << 4 | ascii::hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A text read through the escapes a server, a proxy or a page may write a
// secret in: percent escapes (either case, any byte), backslash escapes
// ("\u0041", "\x41", "\n", "\/"), HTML character references ("&amp;",
// "&#65;", "&#x41;"), with line breaks left out. Each byte read remembers
// the span of the text it came from, so that what is found in the view is
// masked in the text.
struct DecodedView {
  struct Span {
    std::uint32_t begin;
    std::uint32_t end;
  };
  std::string bytes;
  // Empty where the view is the text itself, byte for byte.
  std::vector<Span> spans;

  std::size_t size() const { return bytes.size(); }
  std::size_t begin(std::size_t i) const { return spans.empty() ? i : spans[i].begin; }
  std::size_t end(std::size_t i) const { return spans.empty() ? i + 1 : spans[i].end; }
  // Whether something (a line break) was left out between bytes i - 1 and
  // i of the view.
  bool breakBefore(std::size_t i) const { return i > 0 && begin(i) > end(i - 1); }
};

// The bytes that may begin an escape or a line break.
constexpr std::string_view kEscapeStarts = "%\\&\r\n";

// The bytes that may begin an escape or a line break, in order: one memchr
// per kind of byte, run again only once the scan has passed what it found,
// so that a text is read about once per kind however many it holds.
class EscapeStartScan {
 public:
  explicit EscapeStartScan(std::string_view text) : text_(text) {
    for (std::size_t k = 0; k < kEscapeStarts.size(); ++k) next_[k] = find(k, 0);
  }
  // The first one at `from` or past it; the text's size where none is left.
  // `from` never goes back.
  std::size_t next(std::size_t from) {
    // Escapes often follow each other.
    if (from < text_.size() && kEscapeStarts.find(text_[from]) != std::string_view::npos) return from;
    std::size_t first = text_.size();
    for (std::size_t k = 0; k < kEscapeStarts.size(); ++k) {
      if (next_[k] < from) next_[k] = find(k, from);
      first = std::min(first, next_[k]);
    }
    return first;
  }

 private:
  std::size_t find(std::size_t k, std::size_t from) const {
    if (from >= text_.size()) return text_.size();
    const void* at = std::memchr(text_.data() + from, kEscapeStarts[k], text_.size() - from);
    return at == nullptr ? text_.size() : static_cast<std::size_t>(static_cast<const char*>(at) - text_.data());
  }

  std::string_view text_;
  std::array<std::size_t, kEscapeStarts.size()> next_{};
};

bool holdsEscapeStart(std::string_view text) { return EscapeStartScan(text).next(0) < text.size(); }

// Where `needle` (not empty) stands in `text` at `from` or past it, or npos.
// glibc's memmem skips ahead by pairs of bytes, at worst comparing a needle
// of up to 256 bytes at each byte, and takes Two-Way (linear) beyond that:
// never a cost that grows faster than the text.
std::size_t findFrom(std::string_view text, std::string_view needle, std::size_t from) {
  if (from > text.size() || needle.size() > text.size() - from) return std::string_view::npos;
  const void* at = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return at == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
}

// The value of `n` hexadecimal digits at text[at], or -1.
long hexAt(std::string_view text, std::size_t at, std::size_t n) {
  if (at + n > text.size()) return -1;
  long v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (!ascii::isHex(text[i])) return -1;
    v = v << 4 | ascii::hexValue(text[i]);
  }
  return v;
}

// The character an HTML named reference stands for: the markup characters
// and the ASCII punctuation a page may write as names.
char namedReference(std::string_view name) {
  static constexpr std::pair<std::string_view, char> kNames[] = {
      {"amp", '&'},    {"lt", '<'},     {"gt", '>'},     {"quot", '"'},   {"apos", '\''},  {"sol", '/'},
      {"equals", '='}, {"plus", '+'},   {"percnt", '%'}, {"colon", ':'},  {"num", '#'},    {"excl", '!'},
      {"dollar", '$'}, {"lpar", '('},   {"rpar", ')'},   {"ast", '*'},    {"comma", ','},  {"period", '.'},
      {"quest", '?'},  {"commat", '@'}, {"lsqb", '['},   {"rsqb", ']'},   {"bsol", '\\'},  {"lowbar", '_'},
      {"grave", '`'},  {"lcub", '{'},   {"rcub", '}'},   {"verbar", '|'}, {"semi", ';'},   {"Hat", '^'},
      {"Tab", '\t'},   {"NewLine", '\n'},
  };
  for (const auto& [n, ch] : kNames)
    if (n == name) return ch;
  return '\0';
}

// How far past its "&" the ";" of the longest character reference read
// stands.
constexpr std::size_t kReferenceMax = 12;

// The escape at text[i], decoded into `out`: its length, or 0 where none
// starts there. It reads no further than the longest escape of its kind.
std::size_t escapeAt(std::string_view text, std::size_t i, std::string& out) {
  const char c = text[i];
  if (c == '%') {
    const long v = hexAt(text, i + 1, 2);
    if (v < 0) return 0;
    out += static_cast<char>(v);
    return 3;
  }
  if (c == '\\' && i + 1 < text.size()) {
    const char e = text[i + 1];
    if (e == 'u' || e == 'U') {
      const std::size_t digits = e == 'u' ? 4 : 8;
      long v = hexAt(text, i + 2, digits);
      std::size_t len = 2 + digits;
      if (v >= 0xD800 && v <= 0xDBFF && e == 'u' && text.substr(i + 6).starts_with("\\u")) {
        const long low = hexAt(text, i + 8, 4);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
          len = 12;
        }
      }
      if (v < 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
      appendRune(out, static_cast<char32_t>(v));
      return len;
    }
    if (e == 'x') {
      const long v = hexAt(text, i + 2, 2);
      if (v < 0) return 0;
      out += static_cast<char>(v);
      return 4;
    }
    static constexpr std::string_view kShort = "\"\\/'abfnrtv", kMeant = "\"\\/'\a\b\f\n\r\t\v";
    if (const std::size_t k = kShort.find(e); k != std::string_view::npos) {
      out += kMeant[k];
      return 2;
    }
    return 0;
  }
  if (c == '&') {
    const std::size_t close = text.substr(i + 1, kReferenceMax).find(';');
    if (close == std::string_view::npos) return 0;
    const std::size_t semi = i + 1 + close;
    const std::string_view ref = text.substr(i + 1, semi - i - 1);
    if (ref.starts_with('#')) {
      const bool hex = ref.size() > 1 && (ref[1] == 'x' || ref[1] == 'X');
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      if (digits.empty() || digits.size() > 7) return 0;
      long v = 0;
      for (const char d : digits) {
        if (hex ? !ascii::isHex(d) : !ascii::isDigit(d)) return 0;
        v = v * (hex ? 16 : 10) + ascii::hexValue(d);
      }
      if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
      appendRune(out, static_cast<char32_t>(v));
      return semi + 1 - i;
    }
    const char ch = namedReference(ref);
    if (ch == '\0') return 0;
    out += ch;
    return semi + 1 - i;
  }
  return 0;
}

// A run's cancellation as a long mask looks at it: every kStopEvery bytes
// of text read or matches found; never with no context.
constexpr std::size_t kStopEvery = 64 * 1024;
struct Stop {
  const Context* ctx = nullptr;
  bool now() const { return ctx != nullptr && ctx->cancelled(); }
};

// The view of `text`; without `spans` only its bytes. Cut short where
// `stop` says so.
DecodedView decodedView(std::string_view text, bool spans = true, Stop stop = {}) {
  DecodedView v;
  EscapeStartScan starts(text);
  if (starts.next(0) == text.size()) {
    v.bytes = text;
    return v;
  }
  v.bytes.reserve(text.size());
  if (spans) v.spans.reserve(text.size());
  for (std::size_t i = 0, look = kStopEvery; i < text.size();) {
    if (i >= look) {
      if (stop.now()) break;
      look = i + kStopEvery;
    }
    // A run of plain bytes at once.
    const std::size_t special = starts.next(i);
    v.bytes.append(text.substr(i, special - i));
    if (spans)
      for (; i < special; ++i) v.spans.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1)});
    i = special;
    if (i == text.size()) break;
    // The escape's bytes, or the byte itself, less any line break.
    std::size_t len = 1;
    if (text[i] != '\n' && text[i] != '\r') {
      const std::size_t from = v.bytes.size();
      len = escapeAt(text, i, v.bytes);
      if (len == 0) {
        v.bytes += text[i];
        len = 1;
      } else {
        for (std::size_t k = from; k < v.bytes.size();) {
          if (v.bytes[k] == '\n' || v.bytes[k] == '\r') v.bytes.erase(k, 1);
          else ++k;
        }
      }
    }
    if (spans)
      v.spans.resize(v.bytes.size(), {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + len)});
    i += len;
  }
  return v;
}

// How many of the last bytes of `text` are an escape cut short ("%4",
// "\u00", "&#x4"), which the view reads as they are.
std::size_t cutEscapeTail(std::string_view text) {
  const std::size_t from = text.size() > 11 ? text.size() - 11 : 0;
  const std::size_t last = text.substr(from).find_last_of("%\\&");
  if (last == std::string_view::npos) return 0;
  const std::size_t at = from + last;
  const std::string_view tail = text.substr(at);
  std::string ignored;
  if (escapeAt(text, at, ignored) != 0) return 0;
  auto allOf = [](std::string_view s, auto pred) { return std::all_of(s.begin(), s.end(), pred); };
  const auto hex = [](char c) { return ascii::isHex(c); };
  bool cut = false;
  if (tail[0] == '%') {
    cut = tail.size() <= 2 && allOf(tail.substr(1), hex);
  } else if (tail[0] == '\\') {
    const std::string_view rest = tail.substr(1);
    const bool digits = (rest.starts_with('u') && rest.size() <= 4) || (rest.starts_with('U') && rest.size() <= 8) ||
                        (rest.starts_with('x') && rest.size() <= 2);
    cut = rest.empty() || (digits && allOf(rest.substr(1), hex));
  } else {
    const std::string_view rest = tail.substr(1);
    cut = allOf(rest, [](char c) { return ascii::isAlnum(c) || c == '#'; });
  }
  return cut ? tail.size() : 0;
}

// Where a secret this short stands only as a whole word: also not inside a
// path, an address or a number ("/v1/", "127.0.0.1").
constexpr std::size_t kWholeWordSecretMax = 3;

// What maskView marks a view byte with: the first byte of a match, the
// others.
constexpr char kMatchBegins = 1;
constexpr char kMatchGoesOn = 2;

// Whether view byte `at` joins a match beside it into a longer word, `away`
// stepping from the match past it.
bool joinsWord(const DecodedView& v, const std::vector<char>& covered, std::size_t at, int away, bool strict) {
  if (covered[at]) return false;
  const char c = v.bytes[at];
  if (wordByte(c)) return true;
  if (!strict) return false;
  if (c == '/' || c == ':' || c == '@') return true;
  if (c != '.') return false;
  // A dot joins the digits of a number or an address.
  const std::size_t far = at + away;
  if (far >= v.size()) return false;
  if (covered[far] || (away < 0 ? v.breakBefore(at) : v.breakBefore(far))) return false;
  return ascii::isDigit(v.bytes[far]);
}

// Whether a match of `needle` at [a, b) of the view stands as a value or a
// word where its length asks for that.
bool standsAlone(const DecodedView& v, const std::vector<char>& covered, std::size_t a, std::size_t b,
                 std::size_t needle) {
  const bool strict = needle <= kWholeWordSecretMax;
  if (!strict && std::max<std::size_t>(needle, v.end(b - 1) - v.begin(a)) >= kWordBoundSecretMax) return true;
  const bool before = a == 0 || v.breakBefore(a) || !joinsWord(v, covered, a - 1, -1, strict);
  const bool after = b == v.size() || v.breakBefore(b) || !joinsWord(v, covered, b, 1, strict);
  return before && after;
}

// Whether the view of `text` holds any of `needles` at all, read without
// keeping where its bytes came from.
bool viewHoldsAny(const std::vector<std::string>& needles, std::string_view text, Stop stop) {
  std::string decoded;
  const std::string_view bytes = holdsEscapeStart(text) ? (decoded = decodedView(text, false, stop).bytes) : text;
  return std::any_of(needles.begin(), needles.end(),
                     [&](const std::string& n) { return findFrom(bytes, n, 0) != std::string_view::npos; });
}

// `text` with every match of `needles` (the longest first) in its decoded
// view masked. Most texts hold none, which their view's bytes alone show.
// Where `stop` says so, what it gives is no mask of `text`.
std::string maskView(const std::vector<std::string>& needles, std::string_view text, Stop stop = {}) {
  if (!viewHoldsAny(needles, text, stop)) return std::string(text);
  const DecodedView v = decodedView(text, true, stop);
  std::vector<char> covered(v.size(), 0);
  bool found = false;
  std::size_t looks = 0;
  for (const std::string& needle : needles) {
    if (stop.now()) return {};
    std::size_t at = findFrom(v.bytes, needle, 0);
    while (at != std::string::npos) {
      if (++looks % kStopEvery == 0 && stop.now()) return {};
      const std::size_t end = at + needle.size();
      // A match holding a byte of one found before is none: the next may
      // begin only past that one's run.
      if (const auto hit = std::find_if(covered.begin() + at, covered.begin() + end, [](char c) { return c != 0; });
          hit != covered.begin() + end) {
        std::size_t past = hit - covered.begin();
        while (past < v.size() && covered[past] != 0) ++past;
        at = findFrom(v.bytes, needle, past);
        continue;
      }
      if (!standsAlone(v, covered, at, end, needle.size())) {
        at = findFrom(v.bytes, needle, at + 1);
        continue;
      }
      covered[at] = kMatchBegins;
      std::fill(covered.begin() + at + 1, covered.begin() + end, kMatchGoesOn);
      found = true;
      at = findFrom(v.bytes, needle, end);
    }
  }
  if (!found) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t a = 0; a < v.size(); ++a) {
    if (covered[a] != kMatchBegins) continue;
    std::size_t b = a + 1;
    while (b < v.size() && covered[b] == kMatchGoesOn) ++b;
    const std::size_t begin = std::max<std::size_t>(from, v.begin(a));
    out.append(text.substr(from, begin - from));
    out += kSecretMask;
    from = std::max<std::size_t>(from, v.end(b - 1));
    a = b - 1;
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

bool isSecretKey(std::string_view key) {
  // Not anchored: any key containing one of the words.
  static const RE2 secretFieldRE("(?i)secret|key|token");
  return RE2::PartialMatch(key, secretFieldRE);
}

void SentSecrets::addForm(std::string_view spelled) const {
  // Kept as the mask's view reads it: the escapes of a form are read through
  // as the text's are.
  const std::string form = decodedView(spelled, false).bytes;
  if (form.empty()) return;
  std::lock_guard lock(mu_);
  if (std::find(secrets_.begin(), secrets_.end(), form) == secrets_.end()) secrets_.emplace_back(form);
}

void SentSecrets::addBase64(std::string_view bytes) const {
  // Standard base64 with padding, as Basic authorization and byte members
  // travel; a server may quote it re-encoded in the URL-safe alphabet, or
  // without the padding.
  auto urlSafe = [](std::string b64) {
    std::replace(b64.begin(), b64.end(), '+', '-');
    std::replace(b64.begin(), b64.end(), '/', '_');
    return b64;
  };
  const std::string std64 = codec::encodeBase64(bytes);
  const std::string url64 = urlSafe(std64);
  for (std::string_view b64 : {std::string_view(std64), std::string_view(url64)}) {
    addForm(b64);
    while (b64.ends_with('=')) b64.remove_suffix(1);
    addForm(b64);
  }
  // Inside a longer encoded text ("Bearer " + token in base64) the bytes
  // start at an offset of 0, 1 or 2 mod 3, and each offset fixes a core of
  // the encoding whatever stands around them: without the first 0, 2 or 3
  // characters, which hold bits of the bytes before, and the last one where
  // the bytes end inside a group, which holds bits of those after. A core is
  // kept from 16 characters (12 bytes of the secret; every offset of one of
  // 13 bytes or more): a shorter one would be masked only as a word of its
  // own, which inside an encoded text it never is, and it could match by
  // chance.
  static constexpr std::size_t kLead[] = {0, 2, 3};
  static constexpr std::size_t kCoreMin = kWordBoundSecretMax;
  for (std::size_t offset = 0; offset < 3; ++offset) {
    std::string shifted(offset, '\0');
    shifted += bytes;
    std::string core = codec::encodeBase64(shifted);
    while (core.ends_with('=')) core.pop_back();
    const std::size_t trail = shifted.size() % 3 == 0 ? 0 : 1;
    if (core.size() < kLead[offset] + trail + kCoreMin) continue;
    core = core.substr(kLead[offset], core.size() - kLead[offset] - trail);
    addForm(core);
    addForm(urlSafe(core));
  }
}

void SentSecrets::add(std::string_view secret) const {
  if (secret.empty()) return;
  addForm(secret);
  addForm(escapeControls(secret));
  // As the tool's own JSON writer puts it into a request body, and as a
  // writer that escapes only what JSON requires.
  std::string quoted;
  codec::JsonWriter::appendQuoted(quoted, secret);
  addForm(std::string_view(quoted).substr(1, quoted.size() - 2));
  const std::string literal = jsonLiteral(secret);
  addForm(std::string_view(literal).substr(1, literal.size() - 2));
  for (const std::string& escaped : {httpx::url::pathEscape(secret), httpx::url::queryEscape(secret)}) {
    addForm(escaped);
    addForm(lowerHexEscapes(escaped));
  }
  addBase64(secret);
  // A page writes "&", "<" and ">" as entities, and quotes in one of the
  // usual spellings where it quotes an attribute.
  addForm(htmlEscape(secret, "\"", "'"));
  addForm(htmlEscape(secret, "&quot;", "&#39;"));
  addForm(htmlEscape(secret, "&quot;", "&#x27;"));
  addForm(htmlEscape(secret, "&#34;", "&#39;"));
}

void SentSecrets::addBasic(std::string_view user, std::string_view password) const {
  // A user name alone may be a token ("https://<token>@host").
  add(user);
  add(password);
  if (user.empty() && password.empty()) return;
  addBase64(std::string(user) + ":" + std::string(password));
}

void SentSecrets::addUrl(std::string_view url) const {
  // Past the scheme and the slashes, whatever their number. A text whose
  // scheme no slash follows may as well be "user:password@host".
  std::vector<std::string_view> starts;
  const std::string scheme = httpx::urlScheme(url);
  std::string_view rest = url.substr(scheme.empty() ? 0 : scheme.size() + 1);
  if (!scheme.empty() && !rest.starts_with('/')) starts.push_back(url);
  starts.push_back(rest);
  for (std::string_view start : starts) {
    while (start.starts_with('/')) start.remove_prefix(1);
    // The user part ends at the authority's last "@" where the URL parses;
    // in one that does not, or whose user part a password holding "/", "?"
    // or "#" may have cut short, it may run to the text's last "@". An
    // authority that parses without a user part has none: an "@" past it is
    // the path's.
    const std::string_view authority = start.substr(0, start.find_first_of("/?#"));
    const std::size_t own = authority.rfind('@');
    const bool noUserPart = own == std::string_view::npos && httpx::parsesAsHostPort(authority);
    for (const std::size_t at : {own, noUserPart ? std::string_view::npos : start.rfind('@')}) {
      if (at == std::string_view::npos) continue;
      const std::string_view userinfo = start.substr(0, at);
      const std::size_t colon = userinfo.find(':');
      const std::string_view user = userinfo.substr(0, colon);
      const std::string_view password = colon == std::string_view::npos ? "" : userinfo.substr(colon + 1);
      addBasic(percentDecoded(user), percentDecoded(password));
      add(user);
      add(password);
    }
  }
}

std::vector<std::string> SentSecrets::forms() const {
  std::vector<std::string> all;
  {
    std::lock_guard lock(mu_);
    all = secrets_;
  }
  // The longest first, so that a credential holding another is masked whole.
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return all;
}

std::string SentSecrets::mask(std::string_view text) const { return *maskUntil(text, nullptr); }

std::optional<std::string> SentSecrets::maskUnlessCancelled(std::string_view text, const Context& ctx) const {
  return maskUntil(text, &ctx);
}

std::optional<std::string> SentSecrets::maskUntil(std::string_view text, const Context* ctx) const {
  const Stop stop{ctx};
  if (stop.now()) return std::nullopt;
  const std::vector<std::string> all = forms();
  if (all.empty()) return std::string(text);
  const bool document = codec::validateJson(text).has_value();
  // A text that is no document is masked whole first: a credential may hold
  // a quote, which its texts would be split at. A document's texts are
  // masked decoded, and nothing outside them: there are only numbers, names
  // and punctuation, which no mask may break.
  const std::string whole = document ? std::string(text) : maskView(all, text, stop);
  const std::string_view body = whole;
  std::string out;
  out.reserve(body.size());
  std::size_t from = 0;
  for (std::size_t look = kStopEvery; from < body.size();) {
    if (from >= look) {
      if (stop.now()) return std::nullopt;
      look = from + kStopEvery;
    }
    const std::size_t open = body.find('"', from);
    out += body.substr(from, open == std::string_view::npos ? open : open - from);
    if (open == std::string_view::npos) break;
    const std::size_t close = closingQuote(body, open);
    const std::string_view literal = body.substr(open, close == std::string_view::npos ? close : close + 1 - open);
    from = close == std::string_view::npos ? body.size() : close + 1;
    // Outside a document, a text without escapes was masked with the rest.
    const bool escaped = literal.find('\\') != std::string_view::npos;
    if (close == std::string_view::npos ||
        (!document && (!escaped || !codec::validateJson(literal).has_value()))) {
      out += literal;
      continue;
    }
    std::string decoded;
    codec::JsonReader(literal).readString(decoded);
    const std::string shown = maskView(all, decoded, stop);
    out += shown == decoded ? std::string(literal) : jsonLiteral(shown);
  }
  if (stop.now()) return std::nullopt;
  return out;
}

std::size_t SentSecrets::secretTail(std::string_view text) const {
  // An escape cut short hides nothing of a secret by itself; after the
  // start of one it goes with it.
  std::size_t cut = 0;
  while (const std::size_t more = cutEscapeTail(text.substr(0, text.size() - cut))) cut += more;
  const std::string_view kept = text.substr(0, text.size() - cut);
  const DecodedView v = decodedView(kept);
  const std::vector<char> covered(v.size(), 0);
  std::size_t longest = 0;
  for (const std::string& form : forms()) {
    const bool strict = form.size() <= kWholeWordSecretMax;
    for (std::size_t k = std::min(form.size() - 1, v.size()); k > 0; --k) {
      const std::size_t at = v.size() - k;
      if (v.bytes.compare(at, k, form, 0, k) != 0) continue;
      if (k >= kSecretTailMin || at == 0 || v.breakBefore(at) || !joinsWord(v, covered, at - 1, -1, strict)) {
        longest = std::max<std::size_t>(longest, kept.size() - v.begin(at));
        break;
      }
    }
  }
  return longest > 0 ? longest + cut : 0;
}

Context SentSecrets::attach(const Context& ctx, std::shared_ptr<const SentSecrets> secrets) {
  std::shared_ptr<const httpx::CredentialSink> sink = secrets;
  std::shared_ptr<const TextMask> mask = secrets;
  return withTextMask(httpx::withCredentialSink(ctx.withValue(&kKey, std::move(secrets)), std::move(sink)),
                      std::move(mask));
}

const SentSecrets* SentSecrets::from(const Context& ctx) {
  return static_cast<const SentSecrets*>(ctx.value(&kKey).get());
}

}  // namespace ondrik
