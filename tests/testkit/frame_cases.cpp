/*
 * Checks the common failure behaviour of a verb that the test describes by hand in a
 * VerbUnderTest. The expected messages are put together from its step, word and holds fields, and
 * its reads field decides which body cases apply. Each case queues one answer on a fresh fake,
 * runs the verb's line and compares exit status, standard error, standard output and the number of
 * requests recorded.
 */
#include "tests/testkit/frame_cases.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/run_cli.h"

namespace ondrik::testkit {
namespace {

RunResult runVerb(const VerbUnderTest& verb, std::map<std::string, std::string> env = {}) {
  return runCliWith(verb.args, RunOptions{.env = std::move(env), .stdinText = verb.stdinText});
}

// The command's words below the root, as its errors name it.
std::string commandWords(const VerbUnderTest& verb) {
  // A step of "zone list: send" gives "zone list"; without a colon the whole step is the command.
  const std::size_t colon = verb.step.find(':');
  return colon == std::string::npos ? verb.step : verb.step.substr(0, colon);
}

}  // namespace

void expectStandardFailures(const VerbUnderTest& verb) {
  {
    SCOPED_TRACE("refused connection");
    std::string url;
    {
      // The fake lives only inside this scope, so its server is already stopped when the line runs
      // against the saved URL.
      FakeControlPlane gone;
      url = gone.url();
    }
    auto res = runVerb(verb, {{"KORVANE_URL", url}, {"KORVANE_TOKEN", "t"}});
    EXPECT_EQ(res.status, 1);
    EXPECT_TRUE(res.err.starts_with("ondrik: " + verb.step + ": ")) << res.err;
    EXPECT_EQ(res.out, "");
  }
  struct Case {
    const char* name;
    Answer answer;
    int status;
    std::string err;
    bool whole;  // the whole of stderr, or its beginning
  };
  using Reads = VerbUnderTest::Reads;
  const std::string parseFailure = "ondrik: " + verb.word + ": parse " + verb.holds + ": ";
  // Must differ from the accepted status, so a verb that accepts 500 is given 502.
  const int unexpected = verb.accepted == 500 ? 502 : 500;
  std::vector<Case> cases = {
      {"problem document", problem(404, R"({"title":"Not Found","code":"thing_not_found","detail":"gone"})"), 4,
       "ondrik: Not Found (thing_not_found): gone\n", true},
      {"problem title alone", problem(404, R"({"title":"Not Found","status":404})"), 4, "ondrik: Not Found\n", true},
      {"unexpected status", raw(unexpected, "text/plain", "boom"), 1,
       "ondrik: HTTP " + std::to_string(unexpected) + ": " +
           (verb.withholdsBodies ? "response body withheld (it may carry a secret)" : "boom") + "\n",
       true},
  };
  if (verb.reads != Reads::Nothing) cases.push_back({"undecodable body", json(verb.accepted, "{"), 1, parseFailure, false});
  // Record and Value word an empty body differently: a Record verb names the command without its
  // step, a Value verb reports a parse failure.
  if (verb.reads == Reads::Record)
    cases.push_back({"empty body", raw(verb.accepted, "", ""), 1,
                     "ondrik: " + commandWords(verb) + ": empty response body\n", true});
  if (verb.reads == Reads::Value)
    cases.push_back({"empty body", raw(verb.accepted, "", ""), 1, parseFailure + "unexpected end of JSON input\n", true});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeControlPlane api;
    // The answer is tied to the verb's method and path, so the fake itself reports a request to
    // another route, or an answer never asked for.
    api.on(verb.method, verb.path, c.answer);
    auto res = runVerb(verb);
    EXPECT_EQ(res.status, c.status);
    if (c.whole) EXPECT_EQ(res.err, c.err);
    else EXPECT_TRUE(res.err.starts_with(c.err)) << res.err;
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(api.requests().size(), 1u);
  }
}

void expectStandardFailures(const std::vector<VerbUnderTest>& verbs) {
  for (const auto& v : verbs) {
    // The accepted status is part of the trace, so two entries with the same step can be told
    // apart.
    SCOPED_TRACE(v.step + " (" + std::to_string(v.accepted) + ")");
    expectStandardFailures(v);
  }
}

}  // namespace ondrik::testkit
