#include "cmd/ondrik/internal/secrets/sent_secrets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "internal/platform/codec/values.h"
#include "internal/platform/core/mask.h"

namespace ondrik {
namespace {

// A secret of 16 bytes or more is masked wherever it stands; a shorter one
// only as a value or a word of its own, never inside a longer word (letters,
// digits, "_", "-", non-ASCII bytes) that merely contains it.
TEST(SentSecrets, MasksLongSecretsEverywhereShortOnesOnlyAsWords) {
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
  for (const auto& c : cases) {
    SentSecrets sent;
    sent.add(c.secret);
    EXPECT_EQ(sent.mask(c.text), c.want) << c.name;
  }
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
// masked whole, then each quoted text that reads as a JSON string masked
// decoded; a document's numbers are never touched.
TEST(SentSecrets, MaskDecodesQuotedTextsOfAnyText) {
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
      {"a secret holding a quote, in a text that is no document", "title: kvn-with\"quote-0123456789\n",
       "title: ***\n"},
  };
  sent.add("kvn-with\"quote-0123456789");
  for (const auto& c : cases) EXPECT_EQ(sent.mask(c.text), c.want) << c.name;
}

// A server, a proxy or a page gives a credential back as it encodes texts
// itself.
TEST(SentSecrets, RecordsEveryFormACredentialComesBackIn) {
  const std::string secret = "tok/en+with=chars&'q\"<x>-0123";
  SentSecrets sent;
  sent.add(secret);
  const std::string b64 = codec::encodeBase64(secret);
  std::string url64 = b64;
  for (char& ch : url64) ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
  const struct {
    const char* name;
    std::string form;
  } cases[] = {
      {"as it is", secret},
      {"JSON-escaped", R"(tok/en+with=chars\u0026'q\"\u003cx\u003e-0123)"},
      {"JSON-escaped where JSON requires it", R"(tok/en+with=chars&'q\"<x>-0123)"},
      {"a query value, upper case", "tok%2Fen%2Bwith%3Dchars%26%27q%22%3Cx%3E-0123"},
      {"a query value, lower case", "tok%2fen%2bwith%3dchars%26%27q%22%3cx%3e-0123"},
      {"a path segment, lower case", "tok%2fen+with=chars&%27q%22%3cx%3e-0123"},
      {"base64", b64},
      {"base64 without padding", b64.substr(0, b64.find('='))},
      {"base64url", url64},
      {"HTML text", "tok/en+with=chars&amp;'q\"&lt;x&gt;-0123"},
      {"an HTML attribute", "tok/en+with=chars&amp;&#39;q&quot;&lt;x&gt;-0123"},
      {"an HTML attribute, hexadecimal", "tok/en+with=chars&amp;&#x27;q&quot;&lt;x&gt;-0123"},
      {"an HTML attribute, decimal", "tok/en+with=chars&amp;&#39;q&#34;&lt;x&gt;-0123"},
  };
  for (const auto& c : cases) EXPECT_EQ(sent.mask("echo: " + c.form + " end"), "echo: *** end") << c.name;
}

// Base64 of a longer text that holds a credential ("Bearer " + token): the
// characters that hold only the credential's bits are masked, at each of its
// three alignments, for a credential of 13 bytes or more; those that mix in
// the bytes around it stay.
TEST(SentSecrets, FindsACredentialInsideBase64AtAnyAlignment) {
  SentSecrets sent;
  sent.add("Sx9fAbCDEFGHI");
  sent.add("Rx9fAbCDEFGH");
  const struct {
    const char* name;
    std::string text;  // base64 of the bytes given
    std::string want;
  } cases[] = {
      {"offset 0", "U3g5ZkFiQ0RFRkdISSE=", "***SE="},                // "Sx9fAbCDEFGHI!"
      {"offset 1", "eFN4OWZBYkNERUZHSEkh", "eF***kh"},               // "xSx9fAbCDEFGHI!"
      {"offset 2", "eHlTeDlmQWJDREVGR0hJIQ==", "eHl***IQ=="},        // "xySx9fAbCDEFGHI!"
      {"offset 0, at the end", "eHl6U3g5ZkFiQ0RFRkdISQ==", "eHl6***"},  // "xyzSx9fAbCDEFGHI"
      // Twelve bytes fix 16 characters at offset 0 alone: fewer would be
      // masked only as a word of their own, and could match by chance.
      {"12 bytes, offset 0", "Ung5ZkFiQ0RFRkdIIQ==", "***IQ=="},  // "Rx9fAbCDEFGH!"
      {"12 bytes, offset 1", "eFJ4OWZBYkNERUZHSCE=", "eFJ4OWZBYkNERUZHSCE="},  // "xRx9fAbCDEFGH!"
  };
  for (const auto& c : cases) EXPECT_EQ(sent.mask("b64 " + c.text + " end"), "b64 " + c.want + " end") << c.name;
}

// The mask reads a text through the escapes a server, a proxy or a page may
// write a secret in, whichever it picks, and masks the span of the text the
// secret's bytes came from; a text that holds no secret keeps every byte.
TEST(SentSecrets, FindsASecretHoweverItIsEscaped) {
  SentSecrets sent;
  sent.add("TOKabcdefghijklmnop123");
  sent.add("tok/en+with=chars-ABCDEFGH");
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"every byte percent-encoded",
       "seen %54%4F%4B%61%62%63%64%65%66%67%68%69%6A%6B%6C%6D%6E%6F%70%31%32%33 end", "seen *** end"},
      {"mixed-case hexadecimal digits", "seen %54%4F%4b%61%62cdefghijklmnop%31%323 end", "seen *** end"},
      {"lower-case escapes of bytes an encoder keeps", "t=tok%2fen%2bwith%3dchars%2dABC%44EFGH&u=1", "t=***&u=1"},
      {"\\u escapes outside a JSON string", R"(seen \u0054\u004FKabcdefghijklmnop123 end)", "seen *** end"},
      {"a surrogate pair and \\x escapes", R"(seen \x54OKabcdefghijklmnop123\ud83d\ude00)", "seen ***\\ud83d\\ude00"},
      {"HTML references, named, decimal and hexadecimal", "<b>tok&sol;en&#43;with&#x3D;chars-ABCDEFGH</b>",
       "<b>***</b>"},
      {"broken by a line feed", "seen TOKabcdefgh\nijklmnop123 end", "seen *** end"},
      {"broken by CR LF", "seen TOKabcdefgh\r\nijklmnop123\r\nend", "seen ***\r\nend"},
      {"broken by an escaped line feed", R"(seen "TOKabcdefgh\nijklmnop123")", R"(seen "***")"},
      {"in a JSON document, percent-encoded", R"({"a":"x %54%4F%4Babcdefghijklmnop123"})", R"({"a":"x ***"})"},
      {"in a JSON document, broken by a line feed", R"({"a":"TOKabcdefgh\nijklmnop123"})", R"({"a":"***"})"},
      {"escapes without a secret", R"(50% %zz %4 \q \u12 &bogus; &#xZZ; &amp; TOKabc%64)",
       R"(50% %zz %4 \q \u12 &bogus; &#xZZ; &amp; TOKabc%64)"},
  };
  for (const auto& c : cases) EXPECT_EQ(sent.mask(c.text), c.want) << c.name;
}

// A secret of one to three bytes says little by itself: it is masked only
// where it stands as a word of its own, never as a piece of a path, an
// address or a number.
TEST(SentSecrets, AShortSecretIsMaskedOnlyAsAWholeWord) {
  struct Case {
    std::string secret;
    std::string text;
    std::string want;
  } cases[] = {
      {"1", R"(Get "http://127.0.0.1:1/v1/x": dial tcp 127.0.0.1:1: refused)",
       R"(Get "http://127.0.0.1:1/v1/x": dial tcp 127.0.0.1:1: refused)"},
      {"1", "version 1.2, 10.1, 1", "version 1.2, 10.1, ***"},
      {"1", "token 1 refused", "token *** refused"},
      {"v1", "Get \"http://h/v1/auth/whoami\": v1.", "Get \"http://h/v1/auth/whoami\": ***."},
      {"v1", "user v1@h, key:v1", "user v1@h, key:v1"},
      {"v1", R"({"token":"v1"})", R"({"token":"***"})"},
      {"abc", "abc.abc (abc) abc,1", "***.*** (***) ***,1"},
  };
  for (const auto& c : cases) {
    SentSecrets sent;
    sent.add(c.secret);
    EXPECT_EQ(sent.mask(c.text), c.want) << c.secret << " in " << c.text;
  }
}

// A cut through an escaped secret keeps none of its start either: not the
// escapes of its first bytes, nor an escape the cut halves.
TEST(SentSecrets, ACutThroughAnEscapedSecretKeepsNoneOfIt) {
  SentSecrets sent;
  sent.add("Sx9fAbCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcde");
  const struct {
    std::string text;
    std::size_t max;
    std::string cut;
  } cases[] = {
      {"said: %53%78%39%66%41%62%43%44%45%46%47 more", 39, "said: "},
      {"said: %53%78%39%66%41%62%43%44%45%46%47 more", 38, "said: "},
      {"said: Sx9f\\u0041bCDE\\u0046GH more", 24, "said: "},
      {"said: Sx9fAb\nCDEFGH and more", 19, "said: "},
      {"said: 50% off, more", 9, "said: 50%"},
  };
  for (const auto& c : cases) EXPECT_EQ(cutMasked(c.text, c.max, &sent), c.cut) << c.text;
}

// The user part of a URL as the run was given it, also where no URL parser
// finds one: its user name and password as written and decoded, and the
// Basic form.
TEST(SentSecrets, AUrlsUserPartIsRecordedHoweverItIsSpelled) {
  const struct {
    std::string url;
    std::string echoed;
  } cases[] = {
      {"http:/alice:TypoPassw0rd@127.0.0.1:1", "Get \"http:///alice:TypoPassw0rd@127.0.0.1:1/v1\""},
      {"http:///alice:TypoPassw0rd@127.0.0.1:1", "pw TypoPassw0rd."},
      {"//alice:TypoPassw0rd@127.0.0.1:1", "pw=TypoPassw0rd"},
      {"alice:TypoPassw0rd@127.0.0.1:1", "pw=TypoPassw0rd"},
      {"HTTPS://alice:TypoPassw0rd@h", "Basic " + codec::encodeBase64("alice:TypoPassw0rd")},
      {"dns://alice:SignerPw123@127.0.0.1:53/host:1", "authority alice:SignerPw123@127.0.0.1:53"},
      {"http://alice:p%40ss%2Fw%3Ard-LONGENOUGH@127.0.0.1/", "at http://alice:p@ss/w:rd-LONGENOUGH@127.0.0.1/"},
      {"http://alice:p%40ss%2Fw%3Ard-LONGENOUGH@127.0.0.1/", "typed p%40ss%2Fw%3Ard-LONGENOUGH"},
      {"http://alice:p@ss/w:rd-LONGENOUGH@127.0.0.1/", "at http://alice:p@ss/w:rd-LONGENOUGH@127.0.0.1/"},
      // A user name alone, as written and decoded.
      {"http://SoLeUsEr-77@h/", "hello SoLeUsEr-77."},
      {"http://SoLe%55sEr-77@h/", "hello SoLeUsEr-77."},
      {"https://SoLeUsEr-77@h/", "Basic " + codec::encodeBase64("SoLeUsEr-77:")},
  };
  for (const auto& c : cases) {
    SentSecrets sent;
    sent.addUrl(c.url);
    const std::string shown = sent.mask(c.echoed);
    EXPECT_NE(shown, c.echoed) << c.url;
    for (std::string_view piece :
         {"TypoPassw0rd", "SignerPw123", "LONGENOUGH", "YWxpY2U6VHlwb1Bhc3N3MHJk", "alice", "SoLeUsEr", "U29MZVVz"})
      EXPECT_EQ(shown.find(piece), std::string::npos) << c.url << ": " << shown;
  }
  SentSecrets none;
  for (const char* url :
       {"http://127.0.0.1:1", "korvane.test:8443", "", "http://127.0.0.1:9/a@b", "http://h:8443/path@x?q=a@b#f@g"})
    none.addUrl(url);
  EXPECT_EQ(none.mask("korvane.test:8443 http://127.0.0.1:9/a@b http://h:8443/path@x?q=a@b#f@g"),
            "korvane.test:8443 http://127.0.0.1:9/a@b http://h:8443/path@x?q=a@b#f@g");
}

// Where a text is cut, its end never keeps the start of a secret: one that
// stands at a word's start, or eight bytes of one anywhere.
TEST(SentSecrets, ACutNeverEndsInTheStartOfASecret) {
  SentSecrets sent;
  sent.add("Sx9fAbCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcde");
  sent.add("pw12");
  const struct {
    std::string text;
    std::string cut;  // at 20 bytes
  } cases[] = {
      {"upstream said: Sx9fAbCDEFGH", "upstream said: "},
      {"upstream said:Sx9fAbCDEFGH", "upstream said:"},
      {"0123456789abSx9fAbCDEFGH", "0123456789ab"},
      {"0123456789abcdefghSx9fAbCD", "0123456789abcdefghSx"},
      {"0123456789abcdef pw12345", "0123456789abcdef "},
      {"0123456789abcdefxpw12345", "0123456789abcdefxpw1"},
      {"0123456789abcdefghijklmnop", "0123456789abcdefghij"},
  };
  for (const auto& c : cases) EXPECT_EQ(cutMasked(c.text, 20, &sent), c.cut) << c.text;
  EXPECT_EQ(cutMasked("short Sx9f", 20, &sent), "short Sx9f");
  EXPECT_EQ(cutMasked("upstream said: Sx9fAbCDEFGH", 20, nullptr), "upstream said: Sx9fA");
}

// The processor time this thread has taken, which other work on a loaded
// machine leaves out.
double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Masking a text costs what its length costs, whatever it holds: one text
// of sixteen pieces takes about what the pieces take one by one, as for
// ordinary lines, also where every byte begins an escape that never ends.
TEST(SentSecrets, MaskingCostsWhatTheTextsLengthCosts) {
  SentSecrets sent;
  sent.add("kvs_growth_0123456789abcdef");
  constexpr std::size_t kPiece = 16 << 10, kPieces = 16;
  // The least processor time of two of masking `text` `times` times.
  auto cost = [&](const std::string& text, std::size_t times) {
    double least = 1e9;
    for (int run = 0; run < 2; ++run) {
      const double start = cpuSeconds();
      for (std::size_t k = 0; k < times; ++k) EXPECT_EQ(sent.mask(text).size(), text.size());
      least = std::min(least, cpuSeconds() - start);
    }
    return least;
  };
  // How much more one text of the pieces costs than they do.
  auto excess = [&](std::string_view unit) {
    std::string piece;
    while (piece.size() < kPiece) piece += unit;
    std::string whole;
    for (std::size_t k = 0; k < kPieces; ++k) whole += piece;
    return cost(whole, 1) / cost(piece, kPieces);
  };
  const double ordinary = excess("an ordinary line of text\n");
  for (const char* unit : {"&", "&#", "a & b "})
    EXPECT_LT(excess(unit), 2 * std::max(1.0, ordinary)) << "'" << unit << "' against " << ordinary;
}

}  // namespace
}  // namespace ondrik
