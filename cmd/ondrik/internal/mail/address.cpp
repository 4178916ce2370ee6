#include "cmd/ondrik/internal/mail/address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "internal/platform/codec/values.h"
#include "internal/platform/core/ascii.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::mail {
namespace {

constexpr char32_t kRuneError = 0xFFFD;

// RFC 5322 character classes; every character from U+0080 up counts as
// visible (RFC 6532).
bool isVchar(char32_t r) { return (r >= '!' && r <= '~') || r >= 0x80; }
bool isWSP(char32_t r) { return r == ' ' || r == '\t'; }
bool isQtext(char32_t r) { return r != '\\' && r != '"' && isVchar(r); }
bool isDtext(char32_t r) { return r != '[' && r != ']' && r != '\\' && isVchar(r); }
// atext, and the period too when `dot`.
bool isAtext(char32_t r, bool dot) {
  switch (r) {
    case '.': return dot;
    case '(': case ')': case '<': case '>': case '[': case ']':
    case ':': case ';': case '@': case '\\': case ',': case '"':
      return false;
    default: return isVchar(r);
  }
}

// One character of the input; size 0 past the end, and size 1 with
// U+FFFD for a byte that starts no valid UTF-8 sequence.
struct Rune {
  char32_t r = kRuneError;
  std::size_t size = 0;
  bool invalid() const { return size == 1 && r == kRuneError; }
};

Rune runeAt(std::string_view s, std::size_t i) {
  if (i >= s.size()) return {};
  Rune out;
  out.r = decodeRune(s, i, out.size);
  return out;
}

bool allAtext(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Rune r = runeAt(s, i);
    if (!isAtext(r.r, true)) return false;
    i += r.size;
  }
  return true;
}

// --- RFC 2047 encoded words ------------------------------------------------

std::optional<std::string> qDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '_') {
      out += ' ';
    } else if (c == '=') {
      if (i + 2 >= s.size()) return std::nullopt;
      const int hi = ascii::hexValue(s[i + 1]);
      const int lo = ascii::hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi << 4 | lo);
      i += 2;
    } else if ((c >= ' ' && c <= '~') || c == '\n' || c == '\r' || c == '\t') {
      out += c;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// A word of a display name: plain text, an encoded word and its meaning, or
// an encoded word in a character set the reader does not know.
struct Word {
  enum Kind { Plain, Encoded, UnknownCharset } kind = Plain;
  std::string text;  // the decoded text, or the lower-cased character set
};

Word decodeWord(std::string_view word) {
  if (word.size() < 8 || !word.starts_with("=?") || !word.ends_with("?=") ||
      std::count(word.begin(), word.end(), '?') != 4)
    return {};
  const std::string_view inner = word.substr(2, word.size() - 4);
  const std::size_t q1 = inner.find('?');
  const std::string_view charset = inner.substr(0, q1);
  const std::string_view rest = inner.substr(q1 + 1);
  const std::size_t q2 = rest.find('?');
  const std::string_view encoding = rest.substr(0, q2);
  const std::string_view text = rest.substr(q2 + 1);
  if (charset.empty() || encoding.size() != 1) return {};

  std::optional<std::string> content;
  if (encoding[0] == 'B' || encoding[0] == 'b') {
    if (auto b = codec::decodeBase64(text); b.has_value()) content = std::move(*b);
  } else if (encoding[0] == 'Q' || encoding[0] == 'q') {
    content = qDecode(text);
  }
  // A malformed encoded word is plain text.
  if (!content.has_value()) return {};

  Word out{Word::Encoded, {}};
  if (ascii::equalFold(charset, "utf-8")) {
    out.text = std::move(*content);
  } else if (ascii::equalFold(charset, "iso-8859-1")) {
    for (unsigned char c : *content) appendRune(out.text, c);
  } else if (ascii::equalFold(charset, "us-ascii")) {
    for (unsigned char c : *content) {
      if (c >= 0x80) appendRune(out.text, kRuneError);
      else out.text += static_cast<char>(c);
    }
  } else {
    out.kind = Word::UnknownCharset;
    out.text += ascii::lower(charset);
  }
  return out;
}

Error charsetError(std::string_view charset) { return errorf("charset not supported: {}", quote(charset)); }

// --- IP addresses of domain literals ------------------------------------------

// Dotted IPv4, or IPv6 without a zone; `v4` reports an IPv4 address, also
// one mapped into IPv6 (::ffff:a.b.c.d).
bool parseIP(const std::string& s, bool& v4) {
  unsigned char buf[16];
  if (inet_pton(AF_INET, s.c_str(), buf) == 1) {
    v4 = true;
    return true;
  }
  if (inet_pton(AF_INET6, s.c_str(), buf) != 1) return false;
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  v4 = std::memcmp(buf, kMapped, sizeof kMapped) == 0;
  return true;
}

// --- the grammar -------------------------------------------------------------

Error misformattedComment() { return newError("mail: misformatted parenthetical comment"); }

// What one address gave: its addr-specs, and whether it was a group.
struct Parsed {
  std::vector<std::string> specs;
  bool group = false;
};

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  Result<std::string> single() {
    TRY_ASSIGN(parsed, address(true));
    if (!skipCFWS()) return fail(misformattedComment());
    if (!s_.empty()) return failf("mail: expected single address, got {}", quote(s_));
    if (parsed.group) {
      if (parsed.specs.empty()) return failf("mail: empty group");
      if (parsed.specs.size() > 1) return failf("mail: group with multiple addresses");
      // A group names its members on behalf of a list; it is no mailbox
      // even when it holds one.
      return failf("mail: a group is not a single mailbox");
    }
    return std::move(parsed.specs.front());
  }

 private:
  // address = mailbox / group; the bare addr-spec is tried first, as its
  // grammar is the narrower one.
  Result<Parsed> address(bool handleGroup) {
    skipSpace();
    if (s_.empty()) return failf("mail: no address");
    if (auto spec = addrSpec(); spec.has_value()) {
      skipSpace();
      if (!s_.empty() && s_.front() == '(') TRY(displayNameComment());
      return Parsed{{std::move(*spec)}, false};
    }
    std::string displayName;
    if (s_.front() != '<') {
      TRY_ASSIGN(name, phrase());
      displayName = std::move(name);
    }
    skipSpace();
    if (handleGroup && consume(':')) return groupList();
    if (!consume('<')) {
      // "foo.bar" may have meant "foo.bar@domain"; "Full Name" cannot have.
      if (allAtext(displayName)) return failf("mail: missing '@' or angle-addr");
      return failf("mail: no angle-addr");
    }
    TRY_ASSIGN(spec, addrSpec());
    if (!consume('>')) return failf("mail: unclosed angle-addr");
    return Parsed{{std::move(spec)}, false};
  }

  Result<Parsed> groupList() {
    Parsed group{{}, true};
    skipSpace();
    if (consume(';')) {
      if (!skipCFWS()) return fail(misformattedComment());
      return group;
    }
    for (;;) {
      skipSpace();
      TRY_ASSIGN(member, address(false));  // groups do not nest
      for (auto& s : member.specs) group.specs.push_back(std::move(s));
      if (!skipCFWS()) return fail(misformattedComment());
      if (consume(';')) {
        if (!skipCFWS()) return fail(misformattedComment());
        return group;
      }
      if (!consume(',')) return failf("mail: expected comma");
    }
  }

  // local-part "@" domain; on failure the input is left as it was.
  Result<std::string> addrSpec() {
    const std::string_view orig = s_;
    auto spec = addrSpecParts();
    if (!spec.has_value()) s_ = orig;
    return spec;
  }

  Result<std::string> addrSpecParts() {
    skipSpace();
    if (s_.empty()) return failf("mail: no addr-spec");
    std::string local;
    if (s_.front() == '"') {
      auto q = quotedString();
      if (!q.has_value() || q->empty()) return failf("mail: empty quoted string in addr-spec");
      local = std::move(*q);
    } else {
      TRY_ASSIGN(a, atom(false));
      local = std::move(a);
    }
    if (!consume('@')) return failf("mail: missing @ in addr-spec");
    skipSpace();
    if (s_.empty()) return failf("mail: no domain in addr-spec");
    std::string domain;
    if (s_.front() == '[') {
      TRY_ASSIGN(d, domainLiteral());
      domain = std::move(d);
    } else {
      TRY_ASSIGN(d, atom(false));
      domain = std::move(d);
    }
    return local + "@" + domain;
  }

  // phrase = 1*word; a word that fails ends the phrase, which is an error
  // only when no word came before it.
  Result<std::string> phrase() {
    std::vector<std::string> words;
    bool prevEncoded = false;
    std::optional<Error> stop;
    for (;;) {
      if (!words.empty() && !skipCFWS()) return fail(misformattedComment());
      skipSpace();
      if (s_.empty()) break;
      std::string word;
      bool encoded = false;
      if (s_.front() == '"') {
        auto q = quotedString();
        if (!q.has_value()) {
          stop = q.error();
          break;
        }
        word = std::move(*q);
      } else {
        // Periods are taken in atoms of a phrase, as mailers write them.
        auto a = atom(true);
        if (!a.has_value()) {
          stop = a.error();
          break;
        }
        Word w = decodeWord(*a);
        if (w.kind == Word::UnknownCharset) {
          stop = charsetError(w.text);
          break;
        }
        encoded = w.kind == Word::Encoded;
        word = encoded ? std::move(w.text) : std::move(*a);
      }
      // Adjacent encoded words join without a blank.
      if (prevEncoded && encoded) words.back() += word;
      else words.push_back(std::move(word));
      prevEncoded = encoded;
    }
    if (stop.has_value() && words.empty()) return failf("mail: missing word in phrase: {}", stop->text());
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
  }

  // The quoted string at the front (its opening quote included), unquoted.
  Result<std::string> quotedString() {
    std::size_t i = 1;
    std::string out;
    bool escaped = false;
    for (;;) {
      const Rune r = runeAt(s_, i);
      if (r.size == 0) return failf("mail: unclosed quoted-string");
      if (r.invalid()) return failf("mail: invalid utf-8 in quoted-string: {}", quote(s_));
      if (escaped) {
        if (!isVchar(r.r) && !isWSP(r.r)) return failf("mail: bad character in quoted-string: {}", quoteRune(r.r));
        appendRune(out, r.r);
        escaped = false;
      } else if (isQtext(r.r) || isWSP(r.r)) {
        appendRune(out, r.r);
      } else if (r.r == '"') {
        break;
      } else if (r.r == '\\') {
        escaped = true;
      } else {
        return failf("mail: bad character in quoted-string: {}", quoteRune(r.r));
      }
      i += r.size;
    }
    s_.remove_prefix(i + 1);
    return out;
  }

  // A dot-atom; `permissive` lets leading, trailing and doubled periods
  // through.
  Result<std::string> atom(bool permissive) {
    std::size_t i = 0;
    for (;;) {
      const Rune r = runeAt(s_, i);
      if (r.invalid()) return failf("mail: invalid utf-8 in address: {}", quote(s_));
      if (r.size == 0 || !isAtext(r.r, true)) break;
      i += r.size;
    }
    if (i == 0) return failf("mail: invalid string");
    std::string a(s_.substr(0, i));
    s_.remove_prefix(i);
    if (!permissive) {
      if (a.starts_with('.')) return failf("mail: leading dot in atom");
      if (a.find("..") != std::string::npos) return failf("mail: double dot in atom");
      if (a.ends_with('.')) return failf("mail: trailing dot in atom");
    }
    return a;
  }

  // "[" dtext "]", which must hold an IPv4 address, or an IPv6 address
  // behind "IPv6:".
  Result<std::string> domainLiteral() {
    if (!consume('[')) return failf("mail: missing \"[\" in domain-literal");
    std::string dtext;
    for (;;) {
      if (s_.empty()) return failf("mail: unclosed domain-literal");
      if (s_.front() == ']') break;
      const Rune r = runeAt(s_, 0);
      if (r.invalid()) return failf("mail: invalid utf-8 in domain-literal: {}", quote(s_));
      if (!isDtext(r.r)) return failf("mail: bad character in domain-literal: {}", quoteRune(r.r));
      dtext += s_.substr(0, r.size);
      s_.remove_prefix(r.size);
    }
    consume(']');
    bool v4 = false;
    if (dtext.starts_with("IPv6:")) {
      if (!parseIP(dtext.substr(5), v4)) return failf("mail: invalid IPv6 address in domain-literal: {}", quote(dtext));
    } else if (!parseIP(dtext, v4) || !v4) {
      return failf("mail: invalid IP address in domain-literal: {}", quote(dtext));
    }
    return "[" + dtext + "]";
  }

  // The comment after a bare addr-spec, read as its display name.
  Result<void> displayNameComment() {
    consume('(');
    std::string text;
    if (!comment(text)) return fail(misformattedComment());
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t end = std::min(text.find_first_of(" \t", i), text.size());
      if (end > i) {
        const Word w = decodeWord(std::string_view(text).substr(i, end - i));
        if (w.kind == Word::UnknownCharset) return fail(charsetError(w.text));
      }
      i = end + 1;
    }
    return ok();
  }

  // The rest of a comment whose "(" was read, nested parentheses and
  // backslash escapes included; false when it never closes.
  bool comment(std::string& text) {
    int depth = 1;
    while (!s_.empty() && depth > 0) {
      if (s_.front() == '\\' && s_.size() > 1) s_.remove_prefix(1);
      else if (s_.front() == '(') ++depth;
      else if (s_.front() == ')') --depth;
      if (depth > 0) text += s_.front();
      s_.remove_prefix(1);
    }
    return depth == 0;
  }

  bool consume(char c) {
    if (s_.empty() || s_.front() != c) return false;
    s_.remove_prefix(1);
    return true;
  }

  void skipSpace() {
    while (!s_.empty() && (s_.front() == ' ' || s_.front() == '\t')) s_.remove_prefix(1);
  }

  // Blanks and comments; false for a comment that never closes.
  bool skipCFWS() {
    skipSpace();
    while (consume('(')) {
      std::string ignored;
      if (!comment(ignored)) return false;
      skipSpace();
    }
    return true;
  }

  std::string_view s_;
};

}  // namespace

Result<std::string> parseMailbox(std::string_view text) { return Parser(text).single(); }

}  // namespace ondrik::mail
