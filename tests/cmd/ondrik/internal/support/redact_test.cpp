// The members the tool writes itself and their masking.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/ondrik/internal/support/bundle.h"
#include "internal/platform/codec/codec.h"
#include "tests/testkit/env_map.h"

namespace ondrik::support {
namespace {

using testkit::mapEnv;

// A text that fails to decode is recorded as a failure, but the test goes on with v as the decoder
// left it.
codec::JsonValue parse(std::string_view text) {
  codec::JsonValue v;
  auto r = codec::decodeJson(text, v);
  EXPECT_TRUE(r.has_value()) << r.error().text();
  return v;
}

// Turns v back into text so that a whole document is compared as one string. A failed encode gives
// an empty text beside the recorded failure, so the result can still be read.
std::string compact(const codec::JsonValue& v) {
  auto r = codec::encodeJson(v);
  EXPECT_TRUE(r.has_value());
  return r.value_or("");
}

// A key counts as secret also when the word is part of a longer name or in another letter case, as
// in tokenTtl and KeyID. The expected texts have their keys in byte order, not input order, so
// KeyID stands before apiKey.
TEST(RedactSecrets, MasksSecretKeysAtAnyDepthWhateverTheirValue) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {R"({"token":"t","name":"n"})", R"({"name":"n","token":"***"})"},
      // Any value kind under a secret key is replaced whole.
      {R"({"apiKey":{"a":1},"secrets":[1,2],"KeyID":null,"tokenTtl":3,"ok":true})",
       R"({"KeyID":"***","apiKey":"***","ok":true,"secrets":"***","tokenTtl":"***"})"},
      // Nested objects and objects inside lists.
      {R"({"a":{"b":{"client_secret":"s","c":"keep"}},"l":[{"password_key":"p"},"token",[{"token":1}]]})",
       R"({"a":{"b":{"c":"keep","client_secret":"***"}},"l":[{"password_key":"***"},"token",[{"token":"***"}]]})"},
      // Values are never examined, only keys.
      {R"({"note":"my token is secret"})", R"({"note":"my token is secret"})"},
      {R"(["token",{"x":"y"}])", R"(["token",{"x":"y"}])"},
      {R"("token")", R"("token")"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.in);
    redactSecrets(v);
    EXPECT_EQ(compact(v), c.want) << c.in;
  }
}

TEST(RedactProfile, IndentedSortedEscapedWithTheTokenMasked) {
  auto r = redactProfile(profile::Profile{"default", "https://a.example/?x=<1>&y", "kvn_secret"});
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(*r,
            "{\n"
            "  \"name\": \"default\",\n"
            "  \"server\": \"https://a.example/?x=\\u003c1\\u003e\\u0026y\",\n"
            "  \"token\": \"***\"\n"
            "}\n");

  // An empty token is masked too, and the URL's user part goes whole,
  // a user name alone included.
  for (const char* server : {"https://bob:pw@a.example", "https://SoLeUsEr-77@a.example"}) {
    // Both servers must give the same text: bob:pw and the lone user name each become ***, and the
    // output does not tell that the token was empty.
    r = redactProfile(profile::Profile{"default", server, ""});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, "{\n  \"name\": \"default\",\n  \"server\": \"https://***@a.example\",\n  \"token\": \"***\"\n}\n");
  }
}

// The prefix must stand at the start and in upper case, which drops XKORVANE_A and korvane_url.
// KORVANE_URL is listed twice but printed once, and values such as canary stay out of the text.
TEST(RedactedEnv, SortedDistinctSetKorvaneNamesOnly) {
  const auto env = mapEnv({{"KORVANE_URL", "https://x"}, {"KORVANE_TOKEN", "canary"}, {"KORVANE_EMPTY", ""},
                           {"korvane_url", "y"}, {"HOME", "/root"}});
  const std::vector<std::string> names = {"KORVANE_URL",  "HOME",          "korvane_url", "KORVANE_TOKEN",
                                          "KORVANE_URL",  "KORVANE_UNSET", "KORVANE_EMPTY", "XKORVANE_A"};
  // An empty value is still a set variable.
  EXPECT_EQ(redactedEnv(env, names), "KORVANE_EMPTY\nKORVANE_TOKEN\nKORVANE_URL\n");
  // Without a lookup every listed name counts as set.
  EXPECT_EQ(redactedEnv(nullptr, names), "KORVANE_EMPTY\nKORVANE_TOKEN\nKORVANE_UNSET\nKORVANE_URL\n");
  EXPECT_EQ(redactedEnv(env, {"HOME", "korvane_url"}), "");
  EXPECT_EQ(redactedEnv(env, {}), "");
}

// A space (0x20) sorts before a hyphen (0x2d), so "identity get" stays directly below "identity",
// ahead of "identity-tokens".
TEST(FormatCommandTree, SortedBytewiseWithoutRepeats) {
  EXPECT_EQ(formatCommandTree({"identity-tokens", "identity get", "identity", "action dispatch", "action",
                               "identity get"}),
            "action\naction dispatch\nidentity\nidentity get\nidentity-tokens\n");
  EXPECT_EQ(formatCommandTree({}), "");
}

// Each default applies on its own: the last case keeps the commit abc while version and date fall
// back.
TEST(FormatVersion, DefaultsForEmptyTexts) {
  EXPECT_EQ(formatVersion("1.2.3", "abc123", "2024-01-02"), "version=1.2.3 commit=abc123 date=2024-01-02\n");
  EXPECT_EQ(formatVersion("", "", ""), "version=0.0.0-dev commit=unknown date=unknown\n");
  EXPECT_EQ(formatVersion("", "abc", ""), "version=0.0.0-dev commit=abc date=unknown\n");
}

}  // namespace
}  // namespace ondrik::support
