/*
 * Parses and prints the scalar forms of the wire, and manages the storage of free-form JSON
 * values. Identifiers, times and the two binary encodings go from text to value and back through
 * strict readers that return an error naming what was wrong. Times are held as UTC seconds,
 * nanoseconds and an offset; a quick reader takes the common form and hands all else to the
 * general one. JSON values are copied and freed with work lists in place of recursion, so nesting
 * depth does not use up the call stack.
 */
#include "internal/platform/codec/values.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "internal/platform/core/ascii.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::codec {
namespace {

bool hexByte(char a, char b, std::uint8_t& out) {
  const int x = ascii::hexValue(a), y = ascii::hexValue(b);
  // A negative result for either character keeps its sign bit in the or, so one test covers both.
  if ((x | y) < 0) return false;
  out = static_cast<std::uint8_t>(x * 16 + y);
  return true;
}

}  // namespace

// ---- Uuid ----

Result<Uuid> Uuid::parse(std::string_view s) {
  Uuid u;
  // The length alone picks the form: 36 is plain, 45 has the urn prefix, 38 has braces and 32 is
  // bare hex. The first three go on to the dash checks below.
  switch (s.size()) {
    case 36:
      break;
    case 36 + 9:
      if (!ascii::equalFold(s.substr(0, 9), "urn:uuid:")) return failf("invalid urn prefix: {}", quote(s.substr(0, 9)));
      s.remove_prefix(9);
      break;
    case 36 + 2:
      if (s.front() != '{' || s.back() != '}') return fail(newError("invalid UUID format"));
      // Only the opening brace is cut off. The closing one stays at index 36, which the reads
      // below never reach.
      s.remove_prefix(1);
      break;
    case 32:
      for (size_t i = 0; i < 16; ++i) {
        if (!hexByte(s[i * 2], s[i * 2 + 1], u.bytes[i])) return fail(newError("invalid UUID format"));
      }
      return u;
    default:
      return failf("invalid UUID length: {}", s.size());
  }
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return fail(newError("invalid UUID format"));
  // Start of each pair of hex digits, stepping over the dashes at 8, 13, 18 and 23.
  static constexpr int kPos[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
  for (size_t i = 0; i < 16; ++i) {
    if (!hexByte(s[kPos[i]], s[kPos[i] + 1], u.bytes[i])) return fail(newError("invalid UUID format"));
  }
  return u;
}

std::string Uuid::str() const {
  static constexpr char kHex[] = "0123456789abcdef";
  char buf[36];
  char* p = buf;
  for (std::size_t i = 0; i < 16; ++i) {
    // Dashes go before bytes 4, 6, 8 and 10; with 32 digits they fill the 36 characters of the
    // buffer exactly.
    if (i == 4 || i == 6 || i == 8 || i == 10) *p++ = '-';
    *p++ = kHex[bytes[i] >> 4];
    *p++ = kHex[bytes[i] & 0xF];
  }
  return std::string(buf, sizeof buf);
}

// ---- Time ----

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so that a leap day comes last and January and February belong to
  // the year before. 1970-01-01 becomes year 1969, era 4, year 369 of the era and day 306 of the
  // year; that is 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first: year -1 must fall in era
  // -1, as its year 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil. For -1 the shifted day is 719467, which is day 135079 of era 4,
// year 369 and day 305 from March: 1969-12-31.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days before dividing by 365. The last one matters only on
  // day 146096, the final day of an era, which would otherwise land in year 400 instead of 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Rounds down where plain division rounds toward zero: one second before 1970 is day -1, not day
// 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool isLeap(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// The month indexes the table, so callers must have checked that it is 1 to 12.
int daysIn(int month, std::int64_t year) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeap(year)) return 29;
  return kDays[month - 1];
}

void appendPadded(std::string& out, std::int64_t v, int width) {
  std::uint64_t u;
  if (v < 0) {
    out += '-';
    // Adding one before the negation keeps the smallest 64-bit value from overflowing. The minus
    // sign is not counted in the width: -5 at width 4 gives "-0005".
    u = static_cast<std::uint64_t>(-(v + 1)) + 1;
  } else {
    u = static_cast<std::uint64_t>(v);
  }
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += buf[--n];
}

// The time package's quoting of values in its errors: bytes outside
// printable ASCII as \x escapes.
std::string timeQuote(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80 || c < ' ') {
      size_t len = 1;
      if (c >= 0x80) {
        // Only the length is wanted, so that the bytes of one character are escaped together: "é"
        // gives \xc3\xa9.
        char32_t r = decodeRune(s, i, len);
        (void)r;
      }
      for (size_t j = 0; j < len; ++j) {
        auto b = static_cast<unsigned char>(s[i + j]);
        out += "\\x";
        out += hex[b >> 4];
        out += hex[b & 0xF];
      }
      i += len;
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += static_cast<char>(c);
    ++i;
  }
  out += '"';
  return out;
}

// Serves the error texts only; the readers below have the steps of this layout written out by
// hand.
constexpr std::string_view kRFC3339 = "2006-01-02T15:04:05Z07:00";

Error parseError(std::string_view value, std::string_view valueElem, std::string_view layoutElem) {
  return newError("parsing time " + timeQuote(value) + " as " + timeQuote(kRFC3339) + ": cannot parse " +
                  timeQuote(valueElem) + " as " + timeQuote(layoutElem));
}

Error parseErrorMsg(std::string_view value, std::string_view message) {
  return newError("parsing time " + timeQuote(value) + std::string(message));
}

bool digitAt(std::string_view s, size_t i) { return i < s.size() && ascii::isDigit(s[i]); }

// Two digits, or one when `fixed` is false.
bool getNum(std::string_view& s, bool fixed, int& out) {
  // On failure the text is left untouched. When not fixed, "7:" gives 7 and leaves ":".
  if (!digitAt(s, 0)) return false;
  if (!digitAt(s, 1)) {
    if (fixed) return false;
    out = s[0] - '0';
    s.remove_prefix(1);
    return true;
  }
  out = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  return true;
}

}  // namespace

Time::Time(std::int64_t unixSeconds, std::int32_t nanos, std::int32_t offsetSeconds)
    : sec_(unixSeconds), nsec_(nanos), offset_(offsetSeconds) {
  // Brings the nanoseconds into 0 to 999999999 and carries the rest into the seconds: 0 s and -1
  // ns become -1 s and 999999999 ns. The seconds must be adjusted first, while the old count is
  // still there.
  if (nsec_ < 0 || nsec_ >= 1000000000) {
    sec_ += floorDiv(nsec_, 1000000000);
    nsec_ = static_cast<std::int32_t>(nsec_ - floorDiv(nsec_, 1000000000) * 1000000000);
  }
}

Time Time::fromTimePoint(std::chrono::system_clock::time_point tp) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  // Rounding down keeps the remainder from being negative for instants before 1970.
  std::int64_t sec = floorDiv(ns, 1000000000);
  return Time(sec, static_cast<std::int32_t>(ns - sec * 1000000000), 0);
}

Time Time::now() { return fromTimePoint(std::chrono::system_clock::now()); }

std::int64_t Time::year() const {
  // The year is that of the local date: 2023-12-31T23:30:00Z held with an offset of one hour is in
  // 2024.
  std::int64_t y;
  unsigned m, d;
  civilFromDays(floorDiv(sec_ + offset_, kSecondsPerDay), y, m, d);
  return y;
}

namespace {

// The form servers write, "2006-01-02T15:04:05[.999999999](Z|+07:00)", read
// without the general parser's steps; anything else (and anything out of
// range) is left to it, which also words the errors.
std::optional<Time> parseCommonForm(std::string_view v) {
  const char* s = v.data();
  const std::size_t n = v.size();
  // The shortest accepted text has 20 characters, 19 of date and time and a "Z". This check comes
  // first because the fixed positions below are read without further bounds checks.
  if (n < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
  // Characters below "0" wrap around to large unsigned numbers, so a single comparison with 9
  // rejects both sides.
  auto digit = [s](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(s[i]) - '0'); };
  unsigned bad = 0;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) bad |= digit(i) > 9 ? 1U : 0U;
  if (bad != 0) return std::nullopt;
  const std::int64_t year = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
  const int month = static_cast<int>(digit(5) * 10 + digit(6));
  const int day = static_cast<int>(digit(8) * 10 + digit(9));
  const int hour = static_cast<int>(digit(11) * 10 + digit(12));
  const int minute = static_cast<int>(digit(14) * 10 + digit(15));
  const int second = static_cast<int>(digit(17) * 10 + digit(18));
  if (month < 1 || month > 12 || hour >= 24 || minute >= 60 || second >= 60) return std::nullopt;
  // Must follow the month check, since the month indexes the table of lengths.
  if (day < 1 || day > daysIn(month, year)) return std::nullopt;
  std::size_t i = 19;
  std::int32_t nsec = 0;
  if (s[i] == '.') {
    std::size_t digits = 0;
    for (++i; i < n && digit(i) <= 9; ++i, ++digits) {
      // A tenth digit is left to the general reader, which cuts the fraction off after nine.
      if (digits == 9) return std::nullopt;
      nsec = nsec * 10 + static_cast<std::int32_t>(digit(i));
    }
    if (digits == 0) return std::nullopt;
    // Scales to nanoseconds: ".25" is read as 25 and multiplied by ten seven times, giving
    // 250000000.
    for (; digits < 9; ++digits) nsec *= 10;
  }
  std::int32_t offset = 0;
  // The zone must end exactly where the text ends. If the text stops after the fraction, both
  // length tests fail before the character at i is read.
  if (i + 1 == n && s[i] == 'Z') {
    // UTC.
  } else if (i + 6 == n && (s[i] == '+' || s[i] == '-') && s[i + 3] == ':' && digit(i + 1) <= 9 &&
             digit(i + 2) <= 9 && digit(i + 4) <= 9 && digit(i + 5) <= 9) {
    const int hr = static_cast<int>(digit(i + 1) * 10 + digit(i + 2));
    const int mi = static_cast<int>(digit(i + 4) * 10 + digit(i + 5));
    if (hr > 23 || mi > 59) return std::nullopt;
    offset = (hr * 60 + mi) * 60;
    if (s[i] == '-') offset = -offset;
  } else {
    return std::nullopt;
  }
  const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  const std::int64_t local = days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  // The text gives local time, so the offset is taken off to get UTC: 2024-03-01T01:00:00+02:00 is
  // 23:00 on February 29.
  return Time(local - offset, nsec, offset);
}

}  // namespace

Result<Time> Time::parse(std::string_view value) {
  if (auto t = parseCommonForm(value)) return *t;
  // The errors quote the full text as well as the part that did not fit, so the whole is kept
  // while v shrinks from the front.
  const std::string_view whole = value;
  std::string_view v = value;
  auto skip = [&](char c) { return !v.empty() && v[0] == c ? (v.remove_prefix(1), true) : false; };

  // 2006
  if (v.size() < 4 || !digitAt(v, 0)) return fail(parseError(whole, v, "2006"));
  std::int64_t year = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (!digitAt(v, i)) return fail(parseError(whole, v, "2006"));
    year = year * 10 + (v[i] - '0');
  }
  v.remove_prefix(4);
  if (!skip('-')) return fail(parseError(whole, v, "-"));
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::string_view hold = v;
  if (!getNum(v, true, month)) return fail(parseError(whole, hold, "01"));
  if (month <= 0 || month > 12) return fail(parseErrorMsg(whole, ": month out of range"));
  if (!skip('-')) return fail(parseError(whole, v, "-"));
  hold = v;
  // The range of the day is judged only at the end, so an error further on is reported first:
  // "2023-02-30T25:00:00Z" fails on its hour.
  if (!getNum(v, true, day)) return fail(parseError(whole, hold, "02"));
  if (!skip('T')) return fail(parseError(whole, v, "T"));
  hold = v;
  // Unlike the other parts, the hour may have one digit: "2024-01-02T3:04:05Z" is read here after
  // the quick reader has refused it.
  if (!getNum(v, false, hour)) return fail(parseError(whole, hold, "15"));
  if (hour >= 24) return fail(parseErrorMsg(whole, ": hour out of range"));
  if (!skip(':')) return fail(parseError(whole, v, ":"));
  hold = v;
  if (!getNum(v, true, minute)) return fail(parseError(whole, hold, "04"));
  if (minute >= 60) return fail(parseErrorMsg(whole, ": minute out of range"));
  if (!skip(':')) return fail(parseError(whole, v, ":"));
  hold = v;
  if (!getNum(v, true, second)) return fail(parseError(whole, hold, "05"));
  if (second >= 60) return fail(parseErrorMsg(whole, ": second out of range"));
  std::int32_t nsec = 0;
  // A point without a digit after it is not taken as a fraction; it stays in v and fails as a
  // zone.
  if (v.size() >= 2 && (v[0] == '.' || v[0] == ',') && digitAt(v, 1)) {
    size_t n = 2;
    while (digitAt(v, n)) ++n;
    // Digits past the ninth are read but do not count.
    size_t used = n > 10 ? 10 : n;
    std::int64_t ns = 0;
    for (size_t i = 1; i < used; ++i) ns = ns * 10 + (v[i] - '0');
    // The index counts the point, so nine digits end at 10. For ".5" the 5 is multiplied by ten
    // eight times, giving 500000000.
    for (size_t i = used; i < 10; ++i) ns *= 10;
    nsec = static_cast<std::int32_t>(ns);
    v.remove_prefix(n);
  }
  // Z07:00
  std::int32_t offset = 0;
  // Keeps the zone as it stood, because v moves past it before the sign and the ranges are judged.
  hold = v;
  if (!v.empty() && v[0] == 'Z') {
    v.remove_prefix(1);
  } else {
    if (v.size() < 6 || v[3] != ':') return fail(parseError(whole, hold, "Z07:00"));
    std::string_view hh = v.substr(1, 2), mm = v.substr(4, 2);
    int hr = 0, mi = 0;
    const bool nums = getNum(hh, true, hr) && getNum(mm, true, mi);
    v.remove_prefix(6);
    // RFC 3339's range, -23:59 to +23:59: a time read is always one the
    // wire form can carry, so whatever is read can be printed again.
    if (nums && mi > 59) return fail(parseErrorMsg(whole, ": time zone offset minute out of range"));
    // The minute is judged before the hour, so "+24:60" is reported for its minute.
    if (nums && hr > 23) return fail(parseErrorMsg(whole, ": time zone offset hour out of range"));
    if (!nums || (hold[0] != '+' && hold[0] != '-')) return fail(parseError(whole, hold, "Z07:00"));
    offset = (hr * 60 + mi) * 60;
    if (hold[0] == '-') offset = -offset;
  }
  if (!v.empty()) return fail(parseErrorMsg(whole, ": extra text: " + timeQuote(v)));
  if (day < 1 || day > daysIn(month, year)) return fail(parseErrorMsg(whole, ": day out of range"));

  std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  std::int64_t local = days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  return Time(local - offset, nsec, offset);
}

std::string Time::str() const {
  std::int64_t local = sec_ + offset_;
  // Rounding down keeps the remainder within 0 to 86399 for times before 1970 too, as the clock
  // digits below need.
  std::int64_t days = floorDiv(local, kSecondsPerDay);
  std::int64_t rem = local - days * kSecondsPerDay;
  std::int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  // At most "-292277022657-01-27T08:29:52.999999999+24:00".
  char buf[64];
  char* p = buf;
  auto two = [&p](std::int64_t v) {
    *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
  };
  // Numbers past the fixed width (and negative years), rarely met.
  auto wide = [&p](std::int64_t v, int width) {
    std::string text;
    appendPadded(text, v, width);
    std::memcpy(p, text.data(), text.size());
    p += text.size();
  };
  // The usual years are written as two pairs, 2024 as 20 and 24. Others may need a sign or more
  // digits: 12024 stays "12024" and -5 becomes "-0005".
  if (y >= 0 && y <= 9999) {
    two(y / 100);
    two(y % 100);
  } else {
    wide(y, 4);
  }
  *p++ = '-';
  two(m);
  *p++ = '-';
  two(d);
  *p++ = 'T';
  two(rem / 3600);
  *p++ = ':';
  two(rem / 60 % 60);
  *p++ = ':';
  two(rem % 60);
  if (nsec_ != 0) {
    char frac[9];
    std::int32_t ns = nsec_;
    // Digits are filled in from the right and trailing zeros then cut off, so 250000000 is written
    // as ".25". As the count is not zero here, at least one digit remains.
    for (int i = 8; i >= 0; --i) {
      frac[i] = static_cast<char>('0' + ns % 10);
      ns /= 10;
    }
    int len = 9;
    while (len > 0 && frac[len - 1] == '0') --len;
    *p++ = '.';
    std::memcpy(p, frac, static_cast<std::size_t>(len));
    p += len;
  }
  if (offset_ == 0) {
    *p++ = 'Z';
  } else {
    // The zone is written in whole minutes and odd seconds of the offset drop out: 3661 gives
    // "+01:01".
    std::int32_t zone = offset_ / 60;
    if (zone < 0) {
      *p++ = '-';
      zone = -zone;
    } else {
      *p++ = '+';
    }
    if (zone / 60 > 99)
      wide(zone / 60, 2);
    else
      two(zone / 60);
    *p++ = ':';
    two(zone % 60);
  }
  return std::string(buf, static_cast<std::size_t>(p - buf));
}

Result<std::string> Time::strictStr() const {
  std::string s = str();
  // Works on the printed text: only a year of exactly four digits and no sign has its dash at
  // index 4. For "12024-" and "-0005-" a digit stands there.
  if (s.size() < 5 || s[4] != '-') return fail(newError("year outside of range [0,9999]"));
  if (s.back() != 'Z') {
    const size_t n = s.size();
    // The sign stands six characters from the end when the hour has two digits. A digit in that
    // place means the hour has three, as in "+100:00".
    const char c = s[n - 6];
    const int hh = (s[n - 5] - '0') * 10 + (s[n - 4] - '0');
    if (ascii::isDigit(c) || hh >= 24) return fail(newError("timezone hour outside of range [0,23]"));
  }
  return s;
}

// ---- base64 ----

namespace {
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a character to its value of 0 to 63. 0xFF marks all others, including "=" and line breaks,
// which the decoder then tells apart itself.
struct DecodeMap {
  std::uint8_t v[256];
  constexpr DecodeMap() : v() {
    for (auto& x : v) x = 0xFF;
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kB64[i])] = static_cast<std::uint8_t>(i);
  }
};
constexpr DecodeMap kDecode;

Error corrupt(size_t at) { return newError("illegal base64 data at input byte " + std::to_string(at)); }
}  // namespace

std::string encodeBase64(std::string_view raw) {
  std::string out;
  out.reserve((raw.size() + 2) / 3 * 4);
  size_t i = 0;
  auto b = [&](size_t k) { return static_cast<unsigned char>(raw[k]); };
  // Three bytes make 24 bits, written as four characters of six bits each: "Man" gives "TWFu".
  for (; i + 3 <= raw.size(); i += 3) {
    unsigned v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  // One byte left over needs two characters and two bytes need three; padding fills the group to
  // four. "M" gives "TQ==" and "Ma" gives "TWE=".
  size_t rest = raw.size() - i;
  if (rest == 1) {
    unsigned v = b(i) << 16;
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    unsigned v = (b(i) << 16) | (b(i + 1) << 8);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

Result<std::string> decodeBase64(std::string_view src) {
  std::string out;
  out.reserve(src.size() / 4 * 3);
  size_t si = 0;
  auto isNl = [](char c) { return c == '\n' || c == '\r'; };
  while (si < src.size()) {
    // One quantum of up to four characters, as the standard decoder reads it.
    std::uint8_t dbuf[4] = {0, 0, 0, 0};
    int dlen = 4;
    bool end = false;
    for (int j = 0; j < 4; ++j) {
      if (si == src.size()) {
        // Running out between groups is the normal end, also for empty input and after trailing
        // line breaks. Running out inside a group is an error, since padding is required: "TWFuTQ"
        // is reported at byte 4.
        if (j == 0) return out;
        return fail(corrupt(si - static_cast<size_t>(j)));
      }
      const char in = src[si++];
      const std::uint8_t o = kDecode.v[static_cast<unsigned char>(in)];
      if (o != 0xFF) {
        dbuf[j] = o;
        continue;
      }
      if (isNl(in)) {
        // A line break uses up input but no place in the group, so the step of the loop is undone.
        --j;
        continue;
      }
      if (in != '=') return fail(corrupt(si - 1));
      // Padding: the quantum ends here.
      if (j == 0 || j == 1) return fail(corrupt(si - 1));
      // After two characters a second "=" must follow, with line breaks allowed in between; after
      // three, the one just read is enough.
      if (j == 2) {
        while (si < src.size() && isNl(src[si])) ++si;
        if (si == src.size()) return fail(corrupt(src.size()));
        if (src[si] != '=') return fail(corrupt(si - 1));
        ++si;
      }
      while (si < src.size() && isNl(src[si])) ++si;
      // Nothing but line breaks may follow the padding.
      if (si < src.size()) return fail(corrupt(si));
      dlen = j;
      end = true;
      break;
    }
    // Two characters yield one byte, three yield two and four yield three. Bits left over in a
    // short group are dropped without a check, so "TR==" decodes to "M" just as "TQ==" does.
    const unsigned val = (unsigned{dbuf[0]} << 18) | (unsigned{dbuf[1]} << 12) | (unsigned{dbuf[2]} << 6) | dbuf[3];
    out += static_cast<char>((val >> 16) & 0xFF);
    if (dlen >= 3) out += static_cast<char>((val >> 8) & 0xFF);
    if (dlen >= 4) out += static_cast<char>(val & 0xFF);
    if (end) break;
  }
  return out;
}

// ---- base32 ----

namespace {
// Only upper-case letters and 2 to 7 have a value; lower-case letters and "=" are marked 0xFF and
// so refused.
struct Decode32Map {
  std::uint8_t v[256];
  constexpr Decode32Map() : v() {
    constexpr char kB32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    for (auto& x : v) x = 0xFF;
    for (int i = 0; i < 32; ++i) v[static_cast<unsigned char>(kB32[i])] = static_cast<std::uint8_t>(i);
  }
};
constexpr Decode32Map kDecode32;
}  // namespace

Result<std::string> decodeBase32NoPadding(std::string_view text) {
  // Line breaks are removed first, so the position in an error counts the characters without them.
  std::string src;
  src.reserve(text.size());
  for (const char c : text)
    if (c != '\r' && c != '\n') src.push_back(c);

  std::string out;
  std::size_t i = 0;
  while (i < src.size()) {
    // Starts zeroed so that a short last group can go through the same shifts. "MY" is 12 and 24:
    // 12 << 3 | 24 >> 2 is 102, the one byte "f".
    std::array<std::uint8_t, 8> q{};
    std::size_t n = 0;
    for (; n < 8 && i < src.size(); ++n, ++i) {
      const std::uint8_t v = kDecode32.v[static_cast<unsigned char>(src[i])];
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

// ---- JsonValue ----

JsonValue::JsonValue(const JsonValue& o) {
  // Pairs of (copy, original) still to fill in; containers are sized or
  // keyed first, so the slots stay where they are.
  std::vector<std::pair<JsonValue*, const JsonValue*>> work{{this, &o}};
  while (!work.empty()) {
    // Taken by value, because the entry is popped at once and later additions may move the list.
    auto [d, s] = work.back();
    work.pop_back();
    switch (s->kind()) {
      case Kind::Null: d->v_ = nullptr; break;
      case Kind::Bool: d->v_ = s->boolean(); break;
      case Kind::Number: d->v_ = s->number(); break;
      case Kind::String: d->v_ = s->string(); break;
      case Kind::Array: {
        const JsonArray& from = s->array();
        // Gets its full size before pointers to its elements are queued; growing it afterwards
        // could move them.
        d->v_ = detail::Box<JsonArray>(JsonArray(from.size()));
        JsonArray& to = d->array();
        for (size_t i = 0; i < from.size(); ++i) work.emplace_back(&to[i], &from[i]);
        break;
      }
      case Kind::Object: {
        d->v_ = detail::Box<JsonObject>(JsonObject{});
        JsonObject& to = d->object();
        // The pointer to each entry waits in the list while more keys are added, so JsonObject
        // must keep its entries in place on insertion.
        for (const auto& [k, v] : s->object()) work.emplace_back(&to[k], &v);
        break;
      }
    }
  }
}

JsonValue& JsonValue::operator=(const JsonValue& o) {
  if (this != &o) {
    // The copy is complete before this value changes. So the source may be a part of this value,
    // and a copy that throws leaves it as it was.
    JsonValue copy(o);
    *this = std::move(copy);
  }
  return *this;
}

JsonValue::~JsonValue() {
  // Containers are detached level by level so that freeing a deep value
  // does not recurse.
  std::vector<std::unique_ptr<JsonArray>> arrays;
  std::vector<std::unique_ptr<JsonObject>> objects;
  // Moves the container out and leaves an empty box behind. A box already emptied by a move has no
  // pointer and is passed over.
  auto take = [&](JsonValue& v) {
    if (auto* a = std::get_if<detail::Box<JsonArray>>(&v.v_)) {
      if (a->ptr()) arrays.push_back(std::move(a->ptr()));
    } else if (auto* o = std::get_if<detail::Box<JsonObject>>(&v.v_)) {
      if (o->ptr()) objects.push_back(std::move(o->ptr()));
    }
  };
  take(*this);
  while (!arrays.empty() || !objects.empty()) {
    if (!arrays.empty()) {
      std::unique_ptr<JsonArray> a = std::move(arrays.back());
      arrays.pop_back();
      // The children are emptied before the array is freed at the end of this block, so their own
      // destructors find nothing to detach.
      for (auto& c : *a) take(c);
    } else {
      std::unique_ptr<JsonObject> o = std::move(objects.back());
      objects.pop_back();
      for (auto& kv : *o) take(kv.second);
    }
  }
}

const JsonValue* JsonValue::find(std::string_view key) const {
  // Null means no object or no such key. A key that is present with a JSON null still gives a
  // pointer, which is good only while its entry exists.
  if (!isObject()) return nullptr;
  const auto& o = object();
  auto it = o.find(std::string(key));
  return it == o.end() ? nullptr : &it->second;
}

bool operator==(const JsonValue& a, const JsonValue& b) {
  // Kinds must agree before the accessors below are used on both sides. Arrays and objects compare
  // their elements through this operator again, so unlike copying and freeing it recurses with the
  // depth.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case JsonValue::Kind::Null:
      return true;
    case JsonValue::Kind::Bool:
      return a.boolean() == b.boolean();
    case JsonValue::Kind::Number:
      return a.number() == b.number();
    case JsonValue::Kind::String:
      return a.string() == b.string();
    case JsonValue::Kind::Array:
      return a.array() == b.array();
    case JsonValue::Kind::Object:
      return a.object() == b.object();
  }
  return false;
}

}  // namespace ondrik::codec
