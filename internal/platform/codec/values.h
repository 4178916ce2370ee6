// Value types of the API data model: UUIDs, instants with their own UTC
// offset, byte strings, generic JSON values, string enumerations, raw JSON
// texts and three-state (unset / null / set) values.
#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "internal/platform/core/errors.h"

namespace ondrik::codec {

// A 16-byte UUID; the default value is the all-zero (nil) UUID.
class Uuid {
 public:
  std::array<std::uint8_t, 16> bytes{};

  constexpr Uuid() = default;
  constexpr explicit Uuid(const std::array<std::uint8_t, 16>& b) : bytes(b) {}

  // Canonical form, upper-case digits, braces, "urn:uuid:" prefix or 32 bare
  // hexadecimal digits. Errors: "invalid UUID length: <length>", "invalid
  // urn prefix: <prefix>" (the prefix quoted), "invalid UUID format".
  [[nodiscard]] static Result<Uuid> parse(std::string_view s);

  // The canonical 36-character lower-case hyphenated form.
  std::string str() const;

  friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

// An instant with the UTC offset it was written or created with. The default
// value is the zero time, 0001-01-01T00:00:00Z.
class Time {
 public:
  Time() = default;
  // Unix seconds, nanoseconds within the second (0..999999999) and the offset
  // east of UTC in seconds.
  explicit Time(std::int64_t unixSeconds, std::int32_t nanos = 0, std::int32_t offsetSeconds = 0);
  static Time fromTimePoint(std::chrono::system_clock::time_point tp);

  // RFC 3339 ("2006-01-02T15:04:05Z07:00", optional fraction of a second).
  // Errors read like "parsing time "x" as "2006-01-02T15:04:05Z07:00":
  // cannot parse "x" as "2006"".
  [[nodiscard]] static Result<Time> parse(std::string_view s);
  static Time now();

  // RFC 3339 with up to nine fraction digits, trailing zeros dropped, "Z"
  // for a zero offset.
  std::string str() const;
  // The same text for the wire: fails for a year outside 0..9999 or an
  // offset of 24 hours or more ("year outside of range [0,9999]").
  [[nodiscard]] Result<std::string> strictStr() const;

  std::int64_t unixSeconds() const { return sec_; }
  std::int32_t nanos() const { return nsec_; }
  std::int32_t offsetSeconds() const { return offset_; }
  // Calendar year in the time's own offset.
  std::int64_t year() const;

  // Same instant and same offset.
  friend bool operator==(const Time&, const Time&) = default;

 private:
  static constexpr std::int64_t kZeroUnix = -62135596800;  // 0001-01-01T00:00:00Z
  std::int64_t sec_ = kZeroUnix;
  std::int32_t nsec_ = 0;
  std::int32_t offset_ = 0;
};

// Raw bytes; on the wire standard base64 with padding.
struct Bytes {
  std::string data;
  friend bool operator==(const Bytes&, const Bytes&) = default;
};

// Standard base64 with padding (RFC 4648).
std::string encodeBase64(std::string_view raw);
// Skips \r and \n; any other deviation fails with "illegal base64 data at
// input byte N".
[[nodiscard]] Result<std::string> decodeBase64(std::string_view text);

// RFC 4648 base32 without padding (standard alphabet, upper case only).
// Carriage returns and line feeds are skipped; any other character outside
// the alphabet, "=" included, fails with "illegal base32 data at input byte
// N" (N counted without the skipped characters). As with the usual decoders,
// a trailing group of 1, 3 or 6 characters yields no bytes.
[[nodiscard]] Result<std::string> decodeBase32NoPadding(std::string_view text);

class JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::map<std::string, JsonValue>;

namespace detail {
// Owning pointer with value semantics, so that JsonValue can hold its own
// containers.
template <class T>
class Box {
 public:
  Box() : p_(std::make_unique<T>()) {}
  explicit Box(T v) : p_(std::make_unique<T>(std::move(v))) {}
  Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : std::make_unique<T>()) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : std::make_unique<T>();
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  std::unique_ptr<T>& ptr() { return p_; }

 private:
  std::unique_ptr<T> p_;
};
}  // namespace detail

// A generic JSON value; every number is held in double precision.
class JsonValue {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  // Not defaulted: clang would judge the class not default-constructible
  // while its own member types are still being declared.
  JsonValue() noexcept {}
  JsonValue(std::nullptr_t) {}
  JsonValue(bool b) : v_(b) {}
  JsonValue(double d) : v_(d) {}
  JsonValue(int i) : v_(static_cast<double>(i)) {}
  JsonValue(std::int64_t i) : v_(static_cast<double>(i)) {}
  JsonValue(std::string s) : v_(std::move(s)) {}
  JsonValue(std::string_view s) : v_(std::string(s)) {}
  JsonValue(const char* s) : v_(std::string(s)) {}
  JsonValue(JsonArray a) : v_(detail::Box<JsonArray>(std::move(a))) {}
  JsonValue(JsonObject o) : v_(detail::Box<JsonObject>(std::move(o))) {}
  // Deeply nested values are copied and taken apart without recursion.
  JsonValue(const JsonValue& o);
  JsonValue(JsonValue&&) noexcept = default;
  JsonValue& operator=(const JsonValue& o);
  JsonValue& operator=(JsonValue&&) noexcept = default;
  ~JsonValue();

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isBool() const { return kind() == Kind::Bool; }
  bool isString() const { return kind() == Kind::String; }
  bool isArray() const { return kind() == Kind::Array; }
  bool isObject() const { return kind() == Kind::Object; }

  // Accessors of the held alternative; calling the wrong one throws
  // std::bad_variant_access (a programming error).
  bool boolean() const { return std::get<bool>(v_); }
  double number() const { return std::get<double>(v_); }
  const std::string& string() const { return std::get<std::string>(v_); }
  std::string& string() { return std::get<std::string>(v_); }
  const JsonArray& array() const { return *std::get<detail::Box<JsonArray>>(v_); }
  JsonArray& array() { return *std::get<detail::Box<JsonArray>>(v_); }
  const JsonObject& object() const { return *std::get<detail::Box<JsonObject>>(v_); }
  JsonObject& object() { return *std::get<detail::Box<JsonObject>>(v_); }

  // Member of an object, or null when this is no object or lacks the key.
  const JsonValue* find(std::string_view key) const;

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  std::variant<std::nullptr_t, bool, double, std::string, detail::Box<JsonArray>, detail::Box<JsonObject>> v_{
      nullptr};
};

// Text type of a string enumeration; generated enumerations derive from it.
// Any text is kept, member or not.
struct StringEnum {
  std::string value;

  StringEnum() = default;
  StringEnum(std::string v) : value(std::move(v)) {}
  StringEnum(const char* v) : value(v) {}
  const std::string& str() const { return value; }
  bool operator==(const StringEnum& o) const { return value == o.value; }
  auto operator<=>(const StringEnum& o) const { return value <=> o.value; }
};

// A named member of the string enumeration E as a constant expression, so
// that no initialiser runs at start-up: it converts to E and compares with one.
template <class E>
struct EnumConstant {
  std::string_view value;

  operator E() const { return E(std::string(value)); }
  friend bool operator==(const E& e, EnumConstant c) { return e.value == c.value; }
};

// JSON text held exactly as received or set. An empty text holds nothing and
// is written as null.
struct RawJson {
  std::string raw;
};

// Three states: unset (omitted when written), null (written as null), set.
template <class T>
class Nullable {
 public:
  using value_type = T;
  Nullable() = default;
  Nullable(T v) : state_(State::Set), v_(std::move(v)) {}
  static Nullable null() {
    Nullable n;
    n.state_ = State::Null;
    return n;
  }

  bool isSet() const { return state_ == State::Set; }
  bool isNull() const { return state_ == State::Null; }
  bool isSpecified() const { return state_ != State::Unset; }

  const T& get() const { return *v_; }
  T& get() { return *v_; }
  void set(T v) {
    v_ = std::move(v);
    state_ = State::Set;
  }
  // Value in place, made when not yet set (used by the reader).
  T& emplace() {
    if (state_ != State::Set) {
      v_.emplace();
      state_ = State::Set;
    }
    return *v_;
  }
  void setNull() {
    v_.reset();
    state_ = State::Null;
  }
  void unset() {
    v_.reset();
    state_ = State::Unset;
  }

  friend bool operator==(const Nullable& a, const Nullable& b) { return a.state_ == b.state_ && a.v_ == b.v_; }

 private:
  enum class State : std::uint8_t { Unset, Null, Set };
  State state_ = State::Unset;
  std::optional<T> v_;
};

}  // namespace ondrik::codec
