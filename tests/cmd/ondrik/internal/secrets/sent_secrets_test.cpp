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

}  // namespace ONDRIK_UNIT
}  // namespace
}  // namespace ondrik
