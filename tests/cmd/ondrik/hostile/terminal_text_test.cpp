// Server text that a command prints as it is, outside the table writer and
// the error line: tcp-forward's listener endpoint and session token, and the
// one-time secret banner. Control characters come out escaped as in any text
// output, so a hostile answer cannot move the cursor, retitle the terminal or
// write the user's clipboard (OSC 52); ordinary text comes out byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/ids.h"
#include "tests/testkit/issued_session.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

constexpr std::string_view kProjectId = testkit::kId;
constexpr std::string_view kResourceId = "7d444840-9dc0-11d1-b245-5ffdce74fad2";
constexpr std::string_view kTokenId = "11111111-2222-4333-8444-555555555555";

// JSON string contents: an OSC 52 clipboard write, a CSI sequence, a C1
// control (CSI in one character) and a DEL.
constexpr std::string_view kClipboard = R"(\u001b]52;c;ZWNobyBwd25lZA==\u0007)";
// Raw string literals keep their backslashes, so this expects the four visible characters \x1b
// where the JSON above decodes to one ESC byte, and the two characters \a where it decodes to BEL.
// The rest of the sequence stays readable as plain text.
constexpr std::string_view kClipboardShown = R"(\x1b]52;c;ZWNobyBwd25lZA==\a)";
constexpr std::string_view kHostile = R"(a\u001b[2Jb\u009b31mc\u007fd)";
constexpr std::string_view kHostileShown = R"(a\x1b[2Jb\u009b31mc\x7fd)";
// Printable, however odd: kept as it is.
constexpr std::string_view kOrdinary = R"(kvn_prod_\\x1b \"q\" é€😀 ~)";
// JSON decoding turns \\x1b into a backslash followed by x1b, and \" into a plain quote. That
// backslash must not be doubled on output, so these four characters look the same as an escaped
// ESC in kClipboardShown.
constexpr std::string_view kOrdinaryShown = R"(kvn_prod_\x1b "q" é€😀 ~)";

const std::string kSessionsPath = "/v1/projects/" + std::string(kProjectId) + "/sessions";

// `extra` goes after the fixed flags. Without --reveal-secrets the run is expected to print the
// endpoint but no token, and nothing on standard error.
std::vector<std::string> forwardArgs(std::vector<std::string> extra = {}) {
  std::vector<std::string> a{"tcp-forward", "--project-id", std::string(kProjectId), "--resource-id",
                             std::string(kResourceId), "--host", "db", "--port", "5432"};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// Both arguments are pasted between JSON quotes unescaped, so they must already be valid JSON
// string contents; a raw control byte or a bare quote would break the body. The doubled braces are
// fmt's way to write a literal one.
std::string apiTokenJson(std::string_view plaintext, std::string_view envPrefix) {
  return fmt::format(R"({{"env_prefix":"{}","expires_at":"2026-07-01T12:00:00Z","id":"{}","plaintext":"{}"}})",
                     envPrefix, kTokenId, plaintext);
}

// Takes the text as shown, not its JSON form: pass kHostileShown here where apiTokenJson got
// kHostile. The id and expiry must stay equal to those apiTokenJson writes.
std::string bannerOf(std::string_view plaintext, std::string_view envPrefix) {
  return fmt::format(
      "# WARNING: this is the only time this plaintext will be displayed\n{}\n\n"
      "id:          {}\nenv_prefix:  {}\nexpires_at:  2026-07-01T12:00:00Z\n",
      plaintext, kTokenId, envPrefix);
}

TEST(TerminalText, ServerTextPrintedAsItIsComesOutEscaped) {
  // The revealed token is expected on standard error, after this prefix; standard output keeps
  // just the two address lines. The prefix ends without a newline because each case appends its
  // token and the newline.
  const std::string reveal =
      "warning: --reveal-secrets in effect; the one-time session token will be printed verbatim (audit-logged)\n"
      "session token: ";
  const std::string bootstrapPath = "/v1/projects/" + std::string(kProjectId) + "/bootstrap-tokens";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // These five strings are filled by position, so two swapped values in a row would still
    // compile. `body` is JSON, whereas `out` and `err` are the exact text expected after decoding
    // and escaping.
    std::string method, path, body;
    std::string out, err;
  };
  const Case cases[] = {
      {"tcp-forward listener endpoint", forwardArgs(), "POST", kSessionsPath,
       testkit::issuedSessionJson(testkit::listenerMember(kHostile), "tok"),
       "local address: 127.0.0.1:0\nlistener endpoint: " + std::string(kHostileShown) + "\n", ""},
      {"tcp-forward revealed token", forwardArgs({"--reveal-secrets"}), "POST", kSessionsPath,
       testkit::issuedSessionJson(testkit::listenerMember("10.1.2.3:7443"), kClipboard),
       "local address: 127.0.0.1:0\nlistener endpoint: 10.1.2.3:7443\n",
       reveal + std::string(kClipboardShown) + "\n"},
      {"tcp-forward revealed token with C1 and DEL controls", forwardArgs({"--reveal-secrets"}), "POST",
       kSessionsPath, testkit::issuedSessionJson(testkit::listenerMember("10.1.2.3:7443"), kHostile),
       "local address: 127.0.0.1:0\nlistener endpoint: 10.1.2.3:7443\n", reveal + std::string(kHostileShown) + "\n"},
      // Escapes already in the text are text: shown once, never escaped again.
      {"tcp-forward revealed token, odd but printable", forwardArgs({"--reveal-secrets"}), "POST", kSessionsPath,
       testkit::issuedSessionJson(testkit::listenerMember("10.1.2.3:7443"), kOrdinary),
       "local address: 127.0.0.1:0\nlistener endpoint: 10.1.2.3:7443\n", reveal + std::string(kOrdinaryShown) + "\n"},
      {"banner plaintext and env_prefix",
       {"identity-tokens", "issue", "--identity-ref", "user:" + std::string(kTokenId), "--env-prefix", "prod"},
       "POST", "/v1/auth/tokens", apiTokenJson(kClipboard, kHostile), bannerOf(kClipboardShown, kHostileShown), ""},
      {"banner of a bootstrap token",
       {"bootstrap-token", "issue", "--project", std::string(kProjectId), "--kind", "node", "--env-prefix", "dev",
        "--ttl", "5m"},
       "POST", bootstrapPath,
       fmt::format(R"({{"expires_at":"2026-06-19T12:05:00Z","issued_at":"2026-06-19T12:00:00Z","token":"{}",)"
                   R"("token_id":"{}"}})",
                   kHostile, kTokenId),
       fmt::format("# WARNING: this is the only time this plaintext will be displayed\n{}\n\n"
                   "token_id:   {}\nissued_at:  2026-06-19T12:00:00Z\nexpires_at: 2026-06-19T12:05:00Z\n",
                   kHostileShown, kTokenId),
       ""},
      {"an ordinary plaintext, byte for byte",
       {"identity-tokens", "issue", "--identity-ref", "user:" + std::string(kTokenId), "--env-prefix", "prod"},
       "POST", "/v1/auth/tokens", apiTokenJson(kOrdinary, "prod"), bannerOf(kOrdinaryShown, "prod"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, since the tcp-forward rows answer the same method and path with
    // different bodies.
    FakeControlPlane api;
    api.on(c.method, c.path, json(201, c.body));
    auto res = runCli(api, c.args);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, c.out);
    EXPECT_EQ(res.err, c.err);
    // Independent of the expected strings: had one of them held a real ESC byte, the comparisons
    // above could pass with it. C1 and DEL are covered by those comparisons alone.
    EXPECT_EQ(res.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(res.err.find('\x1b'), std::string::npos);
  }
}

}  // namespace
}  // namespace ondrik
