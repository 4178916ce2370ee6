#include "cmd/ondrik/internal/secrets/sent_secrets.h"

#include <gtest/gtest.h>

namespace ondrik {
namespace {
namespace ONDRIK_UNIT {

TEST(MaskSecret, LongSecretsEverywhereShortOnesOnlyAsWords) {
  const std::string longToken = "kvs_0123456789abcdef";
  struct Case {
    const char* name;
    std::string text;
    std::string secret;
    std::string want;
  } cases[] = {
      {"after the scheme", "Authorization: Bearer " + longToken, longToken, "Authorization: Bearer ***"},
      {"twice, inside a word", "x" + longToken + "y " + longToken, longToken, "x***y ***"},
      {"short, as a word", "token abc given", "abc", "token *** given"},
      {"short, as a quoted value", R"({"t":"abc"})", "abc", R"({"t":"***"})"},
      {"short, inside words", "abcd xabc a-abc abc_1", "abc", "abcd xabc a-abc abc_1"},
      {"short, at both ends", "abc abc", "abc", "*** ***"},
      {"empty secret", "text", "", "text"},
      {"long, glued to itself", "again:" + longToken + longToken + "!", longToken, "again:******!"},
      {"short, beside non-ASCII", "abc\xc3\xa9 abc", "abc", "abc\xc3\xa9 ***"},
      {"short, beside punctuation", "abcabc (abc) abc.abc", "abc", "abcabc (***) ***.***"},
      {"absent", "no secret here", "kvn_1", "no secret here"},
  };
  for (const auto& c : cases) EXPECT_EQ(maskSecret(c.text, c.secret), c.want) << c.name;
}

TEST(SentSecrets, TheRunsContextCarriesWhatWasSent) {
  auto sent = std::make_shared<SentSecrets>();
  const Context ctx = SentSecrets::attach(Context::background(), sent).withCancel();
  ASSERT_EQ(SentSecrets::from(ctx), sent.get());
  EXPECT_EQ(SentSecrets::from(Context::background()), nullptr);
  SentSecrets::from(ctx)->add("kvs_short_0123456789");
  SentSecrets::from(ctx)->add("kvs_short_0123456789_longer");
  SentSecrets::from(ctx)->add("");
  EXPECT_EQ(sent->mask("a kvs_short_0123456789_longer b kvs_short_0123456789"), "a *** b ***");
}

TEST(SecretKey, MatchesTheWordsAnywhereInAnyCase) {
  for (const char* key : {"token", "TOKEN", "apiKey", "client_secret", "KeyID", "x-monkey", "refreshTokens"}) {
    EXPECT_TRUE(isSecretKey(key)) << key;
  }
  for (const char* key : {"name", "server", "tok", "secre", "ke_y", ""}) EXPECT_FALSE(isSecretKey(key)) << key;
}

// A text that is no JSON document (a body cut at its limit, plain text):
// each quoted text that reads as a JSON string is masked decoded, the rest
// in the recorded forms; a document's numbers are never touched.
TEST(SentSecrets, MaskDocumentDecodesQuotedTextsOfAnyText) {
  SentSecrets sent;
  sent.add("kvn_0123456789/abcdef");
  sent.add("12345");
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"cut document", R"({"a":"\u006bvn_0123456789\/abcdef","b":"kvn_0123456789/abcdef and mo)",
       R"({"a":"***","b":"*** and mo)"},
      {"plain text", R"(seen kvn_0123456789%2Fabcdef and "x \u006bvn_0123456789/abcdef")", R"(seen *** and "x ***")"},
      {"a quote that opens no JSON string", R"(say "\q kvn_0123456789/abcdef")", R"(say "\q ***")"},
      {"a document's number", R"({"n":12345,"s":"12345"})", R"({"n":12345,"s":"***"})"},
      {"a masked text written back", R"({"a":"x\u0026\t\u0001 \u006bvn_0123456789/abcdef"})",
       "{\"a\":\"x&\\t\\u0001 ***\"}"},
      {"nothing to mask", R"({"a":"\u0041\/"})", R"({"a":"\u0041\/"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(sent.maskDocument(c.text), c.want) << c.name;
}

}  // namespace ONDRIK_UNIT
}  // namespace
}  // namespace ondrik
