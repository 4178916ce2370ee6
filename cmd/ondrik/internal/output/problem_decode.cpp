// Problem-document decoding. The document is walked event by event so that
// keys are taken in the order they appear (a repeated key: the last wins)
// and matched without regard to letter case, as the program reads every
// record.
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "cmd/ondrik/internal/output/internal.h"
#include "cmd/ondrik/internal/output/problem.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::output::detail {
namespace {

using json = nlohmann::json;

// Unicode white space as the trimming of the flag and header values sees it.
bool isSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hex4(std::string_view s) {
  unsigned v = 0;
  for (char c : s) {
    v <<= 4;
    if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
    else v |= static_cast<unsigned>(c - 'A' + 10);
  }
  return v;
}

// The JSON reader turns bytes that are not UTF-8 and \u escapes of unpaired
// surrogates into U+FFFD instead of failing; the event parser would reject
// both, so they are replaced before parsing. Outside strings such bytes stay
// syntax errors either way.
std::string normaliseText(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  bool inString = false;
  for (std::size_t i = 0; i < in.size();) {
    const char c = in[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      std::size_t len;
      const char32_t r = decodeRune(in, i, len);
      if (r == 0xFFFD && len == 1) out += "\xEF\xBF\xBD";
      else out.append(in.substr(i, len));
      i += len;
      continue;
    }
    if (!inString) {
      if (c == '"') inString = true;
      out += c;
      ++i;
      continue;
    }
    if (c == '"') {
      inString = false;
      out += c;
      ++i;
      continue;
    }
    if (c == '\\' && i + 1 < in.size() && in[i + 1] == 'u' && i + 6 <= in.size() &&
        isHex(in[i + 2]) && isHex(in[i + 3]) && isHex(in[i + 4]) && isHex(in[i + 5])) {
      const unsigned u = hex4(in.substr(i + 2, 4));
      if (u >= 0xD800 && u <= 0xDFFF) {
        const bool pair = u <= 0xDBFF && i + 12 <= in.size() && in[i + 6] == '\\' &&
                          in[i + 7] == 'u' && isHex(in[i + 8]) && isHex(in[i + 9]) &&
                          isHex(in[i + 10]) && isHex(in[i + 11]) &&
                          hex4(in.substr(i + 8, 4)) >= 0xDC00 && hex4(in.substr(i + 8, 4)) <= 0xDFFF;
        if (pair) {
          out.append(in.substr(i, 12));
          i += 12;
        } else {
          out += "\\ufffd";
          i += 6;
        }
        continue;
      }
      out.append(in.substr(i, 6));
      i += 6;
      continue;
    }
    if (c == '\\' && i + 1 < in.size()) {
      out.append(in.substr(i, 2));
      i += 2;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// Key comparison under simple case folding (ASCII letters, plus the Kelvin
// sign and the long s, which fold to k and s).
bool foldEquals(std::string_view key, std::string_view name) {
  std::size_t i = 0;
  for (const char w : name) {
    if (i >= key.size()) return false;
    std::size_t len;
    char32_t r = decodeRune(key, i, len);
    i += len;
    if (r >= 'A' && r <= 'Z') r = r - 'A' + 'a';
    if (r == 0x212A) r = 'k';
    if (r == 0x17F) r = 's';
    if (r != static_cast<char32_t>(w)) return false;
  }
  return i == key.size();
}

enum class Field { None, Status, Type, Title, Detail, Instance, Code, Reason, RelationPath, RequestID, TruncationWarning };

Field fieldFor(std::string_view key) {
  static constexpr std::pair<std::string_view, Field> kFields[] = {
      {"status", Field::Status},       {"type", Field::Type},
      {"title", Field::Title},         {"detail", Field::Detail},
      {"instance", Field::Instance},   {"code", Field::Code},
      {"reason", Field::Reason},       {"relation_path", Field::RelationPath},
      {"request_id", Field::RequestID}, {"truncation_warning", Field::TruncationWarning},
  };
  for (const auto& [name, f] : kFields)
    if (foldEquals(key, name)) return f;
  return Field::None;
}

// Returning false from an event ends the parse as a failure: the document
// is then not a problem document, whatever comes after.
class ProblemSax final : public nlohmann::json_sax<json> {
 public:
  explicit ProblemSax(APIError& e) : e_(e) {}

  bool null() override {
    if (skip_) return true;
    if (depth_ == 0) return true;  // null document: all members empty
    if (inPath_) {
      e_.RelationPath.emplace_back();
      return true;
    }
    if (field_ == Field::RelationPath) e_.RelationPath.clear();
    field_ = Field::None;
    return true;
  }
  bool boolean(bool) override { return scalarOther(); }
  bool number_integer(number_integer_t v) override {
    if (skip_ || (depth_ == 1 && field_ == Field::None)) return true;
    if (depth_ == 1 && field_ == Field::Status) {
      // Any 64-bit integer is accepted; the status is replaced afterwards.
      e_.Status = static_cast<int>(v);
      return true;
    }
    return false;
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (skip_ || (depth_ == 1 && field_ == Field::None)) return true;
    if (depth_ == 1 && field_ == Field::Status) {
      e_.Status = static_cast<int>(v);
      return v <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max());
    }
    return false;
  }
  bool number_float(number_float_t, const string_t&) override { return scalarOther(); }
  bool string(string_t& v) override {
    if (skip_) return true;
    if (inPath_) {
      e_.RelationPath.push_back(std::move(v));
      return true;
    }
    if (depth_ != 1) return false;
    std::string* dst = textField();
    if (dst != nullptr) *dst = std::move(v);
    const bool okType = dst != nullptr || field_ == Field::None;
    field_ = Field::None;
    return okType;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    if (skip_) return ++skip_, true;
    if (depth_ == 0) return ++depth_, true;
    if (depth_ == 1 && field_ == Field::None) return skip_ = 1, true;
    return false;
  }
  bool key(string_t& k) override {
    if (skip_) return true;
    field_ = fieldFor(k);
    return true;
  }
  bool end_object() override {
    if (skip_) return --skip_, true;
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (skip_) return ++skip_, true;
    if (depth_ == 1 && field_ == Field::None) return skip_ = 1, true;
    if (depth_ == 1 && field_ == Field::RelationPath && !inPath_) {
      e_.RelationPath.clear();
      inPath_ = true;
      return true;
    }
    return false;
  }
  bool end_array() override {
    if (skip_) return --skip_, true;
    inPath_ = false;
    field_ = Field::None;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // A boolean or fractional number: fine under an undeclared key, a type
  // error anywhere else.
  bool scalarOther() {
    if (skip_ || (depth_ == 1 && field_ == Field::None)) return true;
    return false;
  }

  std::string* textField() {
    switch (field_) {
      case Field::Type: return &e_.Type;
      case Field::Title: return &e_.Title;
      case Field::Detail: return &e_.Detail;
      case Field::Instance: return &e_.Instance;
      case Field::Code: return &e_.Code;
      case Field::Reason: return &e_.Reason;
      case Field::RequestID: return &e_.RequestID;
      case Field::TruncationWarning: return &e_.TruncationWarning;
      default: return nullptr;
    }
  }

  APIError& e_;
  int depth_ = 0;
  int skip_ = 0;
  bool inPath_ = false;
  Field field_ = Field::None;
};

}  // namespace

std::string_view trimSpace(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t len;
    if (!isSpace(decodeRune(s, b, len))) break;
    b += len;
  }
  std::size_t e = s.size();
  while (e > b) {
    // Step back to the start of the last character.
    std::size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && e - start < 4) --start;
    std::size_t len;
    const char32_t r = decodeRune(s, start, len);
    if (start + len != e || !isSpace(r)) break;
    e = start;
  }
  return s.substr(b, e - b);
}

std::shared_ptr<APIError> decodeProblemDocument(std::string_view body) {
  auto e = std::make_shared<APIError>();
  ProblemSax sax(*e);
  const std::string text = normaliseText(body);
  if (!json::sax_parse(text, &sax, nlohmann::json::input_format_t::json, true)) return nullptr;
  return e;
}

}  // namespace ondrik::output::detail
