/*
 * Turns the command tree into a list of verbs, each with one ready command line, and runs those
 * lines to check shared behaviour: failure messages, the refusal without --yes and the paging
 * flags. The list is derived once and its entries point into one static tree, so they stay usable
 * for the whole test process. The checks build the expected text from the verb's own declaration,
 * script a fresh fake control plane where an answer is needed, run the line, then compare the exit
 * status, the output and the requests recorded.
 */
#include "tests/testkit/every_verb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "cmd/ondrik/app.h"
#include "internal/platform/cli/command.h"
#include "tests/testkit/codec_words.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik::testkit {
namespace {

using commands::BodyReader;
using commands::Reads;

// The one tree the lines point into: it lives as long as the test binary.
const cli::Command& wholeTree() {
  static const std::unique_ptr<cli::Command> root = newRootCmd();
  return *root;
}

// The line run against `api` (none: the line's environment names the server).
RunResult runLine(const FakeControlPlane* api, const std::vector<std::string>& args,
                  std::map<std::string, std::string> env = {}) {
  return runCliWith(args, RunOptions{.api = api, .env = std::move(env)});
}

std::vector<std::string> withoutYes(std::vector<std::string> args) {
  // std::remove only shifts the kept words forward, so erase has to cut the tail it leaves. The
  // arguments are taken by value, which keeps the shared list's own line unchanged.
  args.erase(std::remove(args.begin(), args.end(), "--yes"), args.end());
  return args;
}

// The command path the exchange's failures name.
std::string speaker(const DeclaredVerb& v) {
  return v.exchange->speaksAs.empty() ? v.line.path : std::string(v.exchange->speaksAs);
}

// "<path>: <step>" as a transport error names it, or the path alone.
std::string stepPrefix(const DeclaredVerb& v) {
  const std::string_view word = v.exchange->step.word();
  // With a path "zone list" and a step word "send" this gives "zone list: send: "; with an empty
  // word it gives just "zone list: ".
  return speaker(v) + (word.empty() ? "" : ": " + std::string(word)) + ": ";
}

// The word a parse failure starts with: the family's or the verb's.
std::string parseFailure(const DeclaredVerb& v) {
  const BodyReader& reader = v.exchange->reader;
  // Names::Verb picks the name speaker() gives, a speaksAs override included; any other setting
  // uses the reader's family.
  const std::string word =
      reader.reading().parseError == output::Names::Verb ? speaker(v) : std::string(reader.family());
  return "ondrik: " + word + ": parse " + std::string(reader.reading().holds) + ": ";
}

// The tree's verbs and the runnable commands that are none, derived once.
struct Derived {
  std::vector<DeclaredVerb> verbs;
  std::vector<std::string> undeclared;
};

// Both statics are built on the first call. The directory has to come first because the derivation
// uses its path, and being built first it is also destroyed after the list.
const Derived& derived() {
  // The lines' files live as long as the process.
  static const TempDir dir("ondrik-every-verb");
  static const Derived once = [] {
    int n = 0;
    // One counter serves every flag, so no two generated values are equal: asking for "name" and
    // then "zone" gives "kit-name-1" and "kit-zone-2".
    const auto fresh = [&n](std::string_view flag) { return "kit-" + std::string(flag) + "-" + std::to_string(++n); };
    Derived d;
    std::string lastPath;
    for (Line& line : deriveLines(wholeTree(), dir.path(), dir.path() + "/out", fresh)) {
      // Only the previous path is compared, so this relies on deriveLines returning the lines of
      // one command next to each other. If they were interleaved, a verb would be listed twice.
      if (line.path == lastPath) continue;  // one line a verb: its first form
      lastPath = line.path;
      const auto* cmd = dynamic_cast<const commands::VerbCommand*>(line.cmd);
      if (cmd == nullptr) {
        d.undeclared.push_back(line.path);
        continue;
      }
      // The move empties `line`, so lastPath and cmd are taken from it beforehand. The verb
      // pointer refers to the command's own declaration in the static tree, so copies of a
      // DeclaredVerb share it.
      DeclaredVerb v{.line = std::move(line), .verb = &cmd->verb()};
      if (cmd->verb().exchange.has_value()) v.exchange = &*cmd->verb().exchange;
      if (cmd->paging().has_value()) v.paging = &*cmd->paging();
      d.verbs.push_back(std::move(v));
    }
    return d;
  }();
  return once;
}

}  // namespace

const std::vector<DeclaredVerb>& declaredVerbs() { return derived().verbs; }

std::vector<DeclaredVerb> destructiveVerbs() {
  std::vector<DeclaredVerb> out;
  for (const DeclaredVerb& v : declaredVerbs())
    if (v.verb->destructive.has_value()) out.push_back(v);
  return out;
}

std::vector<std::string> undeclaredCommands() { return derived().undeclared; }

std::string verbCaseName(const ::testing::TestParamInfo<DeclaredVerb>& info) {
  std::string name = info.param.line.path;
  // GoogleTest accepts only letters, digits and underscores in a parameter name and needs the
  // names in a suite to be unique, so two paths that differ just by a blank against a dash would
  // clash.
  std::replace_if(name.begin(), name.end(), [](char c) { return c == ' ' || c == '-'; }, '_');
  return name;
}

void PrintTo(const DeclaredVerb& v, std::ostream* os) { *os << v.line.path; }

void expectStandardFailures(const DeclaredVerb& v) {
  // ASSERT_NE returns from this function when it fails, so a null exchange is not dereferenced
  // below.
  ASSERT_NE(v.exchange, nullptr) << v.line.path << " declares no exchange";
  const commands::Exchange& ex = *v.exchange;
  {
    SCOPED_TRACE("refused connection");
    std::string url;
    {
      // The inner scope starts a server and stops it again, which leaves a URL that this listener
      // no longer serves. The URL is copied out before the fake is destroyed.
      FakeControlPlane gone;
      url = gone.url();
    }
    auto res = runLine(nullptr, v.line.args, {{"KORVANE_URL", url}, {"KORVANE_TOKEN", "t"}});
    EXPECT_EQ(res.status, 1);
    EXPECT_TRUE(res.err.starts_with("ondrik: " + stepPrefix(v))) << res.err;
    EXPECT_EQ(res.out, "");
  }
  struct Case {
    const char* name;
    Answer answer;
    int status;
    std::string err;
    bool whole;  // the whole of stderr, or its beginning
  };
  const int accepted = ex.accepted.first();
  // The status must differ from the accepted one to count as unexpected: normally 500, but 502
  // when the verb's first accepted status is 500 itself.
  const int unexpected = accepted == 500 ? 502 : 500;
  // Either the reader's rule or a secret in the line replaces the quoted body, so "boom" is
  // expected only when neither applies.
  const bool withheld = ex.reader.reading().body == output::BodyQuote::Withheld || !v.line.secrets.empty();
  const std::string parse = parseFailure(v);
  std::vector<Case> cases = {
      {"problem document", problem(404, R"({"title":"Not Found","code":"thing_not_found","detail":"gone"})"), 4,
       "ondrik: Not Found (thing_not_found): gone\n", true},
      {"problem title alone", problem(404, R"({"title":"Not Found","status":404})"), 4, "ondrik: Not Found\n", true},
      {"unexpected status", raw(unexpected, "text/plain", "boom"), 1,
       "ondrik: HTTP " + std::to_string(unexpected) + ": " +
           (withheld ? "response body withheld (it may carry a secret)" : "boom") + "\n",
       true},
  };
  const bool decodes = ex.reads != commands::Reads::Status && ex.reads != commands::Reads::Response;
  if (decodes) cases.push_back({"undecodable body", json(accepted, "{"), 1, parse, false});
  // An empty body has two wordings. A decoding reader that treats it as an error reports a parse
  // failure; otherwise a Record read, or a Page read that declares EmptyResponseBody, reports
  // "empty response body". The order matters, since a Record verb whose reader says Error must get
  // the first wording. Other reads get no case.
  if (decodes && ex.reader.reading().emptyBody == output::EmptyBody::Error)
    cases.push_back({"empty body", raw(accepted, "", ""), 1, parse + jsonFault("") + "\n", true});
  else if (ex.reads == commands::Reads::Record ||
           (ex.reads == commands::Reads::Page && ex.empty == commands::EmptyAnswer::EmptyResponseBody))
    cases.push_back({"empty body", raw(accepted, "", ""), 1,
                     "ondrik: " + speaker(v) + ": empty response body\n", true});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeControlPlane api;
    // Answering whatever is asked means the verb's method and path need not be known here. The
    // reference to `c` stays valid because the fake is destroyed within the same loop pass.
    api.otherwise([&c](const Request&) { return c.answer; });
    auto res = runLine(&api, v.line.args);
    EXPECT_EQ(res.status, c.status);
    if (c.whole) EXPECT_EQ(res.err, c.err);
    else EXPECT_TRUE(res.err.starts_with(c.err)) << res.err;
    EXPECT_EQ(res.out, "");
    // A retry or a follow-up request after the failure would raise this count.
    EXPECT_EQ(api.requests().size(), 1u);
  }
}

void expectRefusalWithoutYes(const DeclaredVerb& v) {
  ASSERT_TRUE(v.verb->destructive.has_value()) << v.line.path << " is not destructive";
  FakeControlPlane api;
  // Nothing is scripted, so a request that slipped through would fail the count below and be
  // reported again when the fake is destroyed.
  auto res = runLine(&api, withoutYes(v.line.args));
  EXPECT_EQ(res.status, v.verb->destructive->fault == commands::Fault::InputValidation ? 2 : 1);
  // The refusal is expected under the verb's path, not under the speaksAs name that exchange
  // failures use.
  EXPECT_EQ(res.err, "ondrik: " + v.line.path + ": refusing without --yes (destructive operation)\n");
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(api.requests().size(), 0u);
}

void expectPaging(const DeclaredVerb& v) {
  ASSERT_NE(v.paging, nullptr) << v.line.path << " declares no paging";
  const auto withFlags = [&v](std::initializer_list<std::string> flags) {
    std::vector<std::string> args = v.line.args;
    args.insert(args.end(), flags);
    return args;
  };
  {
    SCOPED_TRACE("--limit and --cursor");
    FakeControlPlane api;
    // An empty object serves as a last page: it has no items and no next cursor, and the command
    // is still expected to succeed.
    api.otherwise([](const Request&) { return json(200, "{}"); });
    auto res = runLine(&api, withFlags({"--limit", "7", "--cursor", "c1"}));
    EXPECT_EQ(res.status, 0) << res.err;
    const auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].queryValue("limit"), "7");
    EXPECT_EQ(reqs[0].queryValue("cursor"), "c1");
  }
  {
    SCOPED_TRACE("--limit 0");
    FakeControlPlane api;
    api.otherwise([](const Request&) { return json(200, "{}"); });
    auto res = runLine(&api, withFlags({"--limit", "0"}));
    EXPECT_EQ(res.status, 0) << res.err;
    const auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // nullopt means the key was absent from the query, which differs from a key sent with an empty
    // value. So --limit 0 must either arrive as "0" or not be sent at all.
    if (v.paging->limitSent == commands::LimitSent::WhenGiven) EXPECT_EQ(reqs[0].queryValue("limit"), "0");
    else EXPECT_EQ(reqs[0].queryValue("limit"), std::nullopt);
    EXPECT_EQ(reqs[0].queryValue("cursor"), std::nullopt);
  }
  if (v.paging->all == commands::AllFlag::Offered) {
    SCOPED_TRACE("--all with --cursor");
    FakeControlPlane api;
    auto res = runLine(&api, withFlags({"--all", "--cursor", "c1"}));
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err,
              "ondrik: if any flags in the group [all cursor] are set none of the others can be; [all cursor] were "
              "all set\n");
    EXPECT_EQ(api.requests().size(), 0u);
  }
  if (v.paging->all == commands::AllFlag::Offered) {
    SCOPED_TRACE("--all");
    FakeControlPlane api;
    // The answer depends only on the cursor: the first request has none and is given "n2", the
    // second carries "n2" and gets a page without a next cursor, which ends the walk. Hence
    // exactly two requests.
    api.otherwise([](const Request& req) {
      return json(200, req.queryValue("cursor").has_value() ? "{}" : R"({"next_cursor":"n2"})");
    });
    auto res = runLine(&api, withFlags({"--all"}));
    EXPECT_EQ(res.status, 0) << res.err;
    const auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].queryValue("cursor"), std::nullopt);
    EXPECT_EQ(reqs[1].queryValue("cursor"), "n2");
  }
}

}  // namespace ondrik::testkit
