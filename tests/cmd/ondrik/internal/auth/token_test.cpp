/*
 * Checks that SessionTokenID finds the session's UUID inside a token and explains why it refuses
 * other texts. A token is a prefix followed by three segments separated by underscores, and the
 * middle one is the base32 form of the id. The refusals follow the stages of reading: prefix,
 * number of segments, decoding, then length.
 */
#include "cmd/ondrik/internal/auth/token.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace ondrik::auth {
namespace {

// 00112233-4455-6677-8899-aabbccddeeff in base32 without padding.
constexpr const char* kID = "AAISEM2EKVTHPCEZVK54ZXPO74";

// Puts the given segment in the middle of three, so a test varies only the id: token("X") ends in
// "live_X_sig".
std::string token(std::string_view segment) { return std::string(sessionTokenPrefix) + "live_" + std::string(segment) + "_sig"; }

TEST(SessionTokenID, ExtractsTheSessionUUID) {
  struct Case {
    const char* name;
    std::string token;
    const char* want;
  };
  // The 26 characters of kID carry 130 bits, enough for the 128 of a UUID. The 32-character
  // segment decodes to 20 bytes, of which the last four are ignored.
  const Case cases[] = {
      {"upper case", token(kID), "00112233-4455-6677-8899-aabbccddeeff"},
      {"lower case", token("aaisem2ekvthpcezvk54zxpo74"), "00112233-4455-6677-8899-aabbccddeeff"},
      {"mixed case", token("AaIsEm2EkVtHpCeZvK54zXpO74"), "00112233-4455-6677-8899-aabbccddeeff"},
      {"20 bytes, first 16 used", token("AAISEM2EKVTHPCEZVK54ZXPO74AQEAYE"), "00112233-4455-6677-8899-aabbccddeeff"},
      {"other bytes", token("B4PC2PCLLJUXRB4WUW2MHUXB6A"), "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"},
      {"empty outer segments", std::string(sessionTokenPrefix) + "_" + kID + "_", "00112233-4455-6677-8899-aabbccddeeff"},
      {"line breaks skipped", token("AAISEM2EKVTHP\r\nCEZVK54ZXPO74"), "00112233-4455-6677-8899-aabbccddeeff"},
  };
  for (const auto& c : cases) {
    auto id = SessionTokenID(c.token);
    ASSERT_TRUE(id.has_value()) << c.name << ": " << id.error().text();
    EXPECT_EQ(id->str(), c.want) << c.name;
  }
}

TEST(SessionTokenID, RefusesOtherTexts) {
  const std::string p(sessionTokenPrefix);
  std::string upperPrefix = p;
  // toupper is undefined for negative values, hence the cast to unsigned char first.
  for (char& ch : upperPrefix) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string missing = "session token: missing \"" + p + "\" prefix";
  struct Case {
    const char* name;
    std::string token;
    std::string want;
  };
  // Empty segments count: "a__b" splits into "a", "" and "b", so it passes the count and fails
  // only at the length. Sixteen characters give 80 bits, or 10 bytes. Error offsets start at zero,
  // so the first "=" after 26 characters is byte 26.
  const Case cases[] = {
      {"empty", "", missing},
      {"shorter than the prefix", p.substr(0, 3), missing},
      {"prefix in capitals", upperPrefix + "live_" + kID + "_sig", missing},
      {"api token", "kat_live_" + std::string(kID) + "_sig", missing},
      {"prefix alone", p, "session token: want 3 segments after prefix, got 1"},
      {"two segments", p + "live_" + kID, "session token: want 3 segments after prefix, got 2"},
      {"four segments", p + "a_" + kID + "_b_c", "session token: want 3 segments after prefix, got 4"},
      {"double underscore counts", p + "a__" + kID + "_c", "session token: want 3 segments after prefix, got 4"},
      {"empty id segment", p + "a__b", "session token: id segment decoded to 0 bytes, need 16"},
      {"short id segment", token("AAISEM2EKVTHPCEZ"), "session token: id segment decoded to 10 bytes, need 16"},
      {"padding is invalid", token("AAISEM2EKVTHPCEZVK54ZXPO74======"),
       "session token: decode id segment: illegal base32 data at input byte 26"},
      {"digit outside the alphabet", token("AAISEM2EKVTHPCEZVK54ZXPO71"),
       "session token: decode id segment: illegal base32 data at input byte 25"},
  };
  for (const auto& c : cases) {
    auto id = SessionTokenID(c.token);
    ASSERT_FALSE(id.has_value()) << c.name;
    EXPECT_EQ(id.error().text(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace ondrik::auth
