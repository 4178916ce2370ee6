// What every bridge leaf shares (identifiers, the delete refusal, slugs in
// the path) and the relay commands, against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/ondrik/internal/profile/profile.h"
#include "tests/cmd/ondrik/commands/bridge/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using bridgetest::bridgeArgs;
using bridgetest::bridgePath;
using bridgetest::kProject;
using bridgetest::kResource;
using bridgetest::relayJson;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

// Pins the behaviour common to the bridge commands, using one or another subcommand as the
// example, together with relay get and configure. Most tests hand rows to expectRuns or
// expectLocalFaults; two drive FakeControlPlane and runCli directly and then inspect the recorded
// request, for its header or for its raw and decoded path. Taken together they fix an order:
// argument count and required flags, then project id, resource id and the other flag values, then
// the client with its token, and last the request path built from the slug.
const std::string kRelayHeader = "RESOURCE_ID                           ENABLED  LISTEN_PORT  UPDATED_AT\n";

// Configure sends both fields each time, so a flag left out is not "unchanged" but its default.
// Ports are passed on without a range check, 70000 and -1 included.
TEST(BridgeRelay, ConfigureReplacesTheWholeConfiguration) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string body;
  };
  const Case cases[] = {
      // Leaving --enabled out of a PUT disables the relay.
      {"without --enabled", {"--listen-port", "51820"}, R"({"enabled":false,"listen_port":51820})"},
      {"enabled", {"--enabled", "--listen-port", "3478"}, R"({"enabled":true,"listen_port":3478})"},
      // The server judges the port.
      {"a port out of range", {"--listen-port", "70000", "--enabled=true"}, R"({"enabled":true,"listen_port":70000})"},
      {"a negative port", {"--listen-port", "-1"}, R"({"enabled":false,"listen_port":-1})"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    // The answer is fixed at disabled and 51820 for each case, so the printed row stays the same
    // whatever was sent. It shows that the output reflects the server's reply, not the flags.
    api.on("PUT", bridgePath("relay"), json(200, relayJson(false, 51820)));
    auto res = runCli(api, bridgeArgs({"relay", "configure"}, c.flags));
    EXPECT_EQ(res.status, 0) << c.name << ": " << res.err;
    EXPECT_EQ(res.out, kRelayHeader + "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  false    51820        "
                                      "2026-06-19T11:41:52Z\n")
        << c.name;
    EXPECT_EQ(res.err, "") << c.name;
    auto reqs = api.requests("PUT", bridgePath("relay"));
    // An ASSERT, because the lines below index reqs[0]: with no recorded request the test has to
    // stop here.
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].body, c.body) << c.name;
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json") << c.name;
  }
}

// Giving --enabled doesn't make the port optional, and the fault is found before a request is
// made.
TEST(BridgeRelay, ConfigureNeedsItsPort) {
  testkit::expectRuns({
      {.name = "no --listen-port",
       .args = bridgeArgs({"relay", "configure"}, {"--enabled"}),
       .status = 1,
       .err = "ondrik: required flag(s) \"listen-port\" not set\n"},
  });
}

// Both formats read the same answer. Text turns 13:41:52.5+02:00 into 11:41:52Z, in UTC and whole
// seconds, while JSON passes on the offset and the fraction.
TEST(BridgeRelay, GetInEveryFormat) {
  struct Case {
    const char* format;
    std::string out;
  };
  const Case cases[] = {
      {"text", kRelayHeader + "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  true     3478         2026-06-19T11:41:52Z\n"},
      {"json",
       "{\n  \"created_at\": \"2026-06-01T09:00:00Z\",\n  \"enabled\": true,\n  \"listen_port\": 3478,\n"
       "  \"resource_id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\",\n"
       "  \"updated_at\": \"2026-06-19T13:41:52.5+02:00\"\n}\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    auto args = bridgeArgs({"relay", "get"});
    // Placed before "bridge", where the root command reads its own flags.
    args.insert(args.begin(), {"--output", c.format});
    rows.push_back({.name = c.format,
                    .args = args,
                    .answers = {{"GET", bridgePath("relay"), json(200, relayJson(true, 3478))}},
                    .out = c.out});
  }
  testkit::expectRuns(rows);
}

// Its empty and undecodable answers: BridgeVerbs.StandardFailures.
TEST(BridgeRelay, AnswersWithoutARelay) {
  // A 404 has its own exit status, 4, where other failures in these tests end with 1. The message
  // joins the problem's title and detail with a colon.
  testkit::expectRuns({
      {.name = "not found", .args = bridgeArgs({"relay", "get"}),
       .answers = {{"GET", bridgePath("relay"), testkit::problem(404, R"({"title":"Not Found","detail":"no relay"})")}},
       .status = 4, .err = "ondrik: Not Found: no relay\n"},
  });
}

// Rows with several faults show which check comes first: a bad project hides a bad resource and an
// unknown kind, but an extra word hides the bad project and exits with 2. A bad value is quoted
// whole, even when it starts like a proper UUID and just has extra characters at the end.
TEST(BridgeIdentifiers, AreParsedBeforeAnyRequestAndSentCanonical) {
  const std::string r(kResource);
  testkit::expectLocalFaults({
      {"both required", {"bridge", "ingress", "list"}, 1,
       "ondrik: required flag(s) \"project-id\", \"resource-id\" not set\n"},
      {"a bad project", {"bridge", "relay", "get", "--project-id", "abc", "--resource-id", r}, 1,
       testkit::badUuidLine("--project-id", "abc")},
      {"both bad: the project only", {"bridge", "user-access", "list", "--project-id", "abc", "--resource-id", "x"}, 1,
       testkit::badUuidLine("--project-id", "abc")},
      {"a bad resource",
       {"bridge", "site-to-site", "get", "s", "--project-id", std::string(kProject), "--resource-id",
        "7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5dzzzzzzzzz"},
       1, testkit::badUuidLine("--resource-id", "7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5dzzzzzzzzz")},
      // The identifiers come before the kind.
      {"before the kind",
       {"bridge", "site-to-site", "create", "--project-id", "abc", "--resource-id", r, "--slug", "s", "--kind", "wg",
        "--remote-host", "h", "--remote-port", "1", "--auth-secret-ref", "a", "--routing-policy", "x"},
       1, testkit::badUuidLine("--project-id", "abc")},
      {"an extra word", {"bridge", "relay", "get", "extra", "--project-id", "abc", "--resource-id", r}, 2,
       "unknown command \"extra\" for \"ondrik bridge relay get\"\n"},
  });

  // Ids in braces or with a urn:uuid: prefix are accepted in upper case. The answer is registered
  // under the plain lower-case path, so the run finds it only after both were rewritten.
  testkit::expectRuns({
      {.name = "sent canonical",
       .args = {"bridge", "relay", "get", "--project-id", "{7D3C1E2A-4B5F-4A6B-9C8D-0E1F2A3B4C5D}", "--resource-id",
                "urn:uuid:0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B"},
       .answers = {{"GET", bridgePath("relay"), json(200, relayJson(true, 1))}},
       .out = kRelayHeader + "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  true     1            2026-06-19T11:41:52Z\n",
       .sent = {{.method = "GET", .path = bridgePath("relay")}}},
  });
}

// The first row has no --yes and still reports the missing argument, so the count is checked ahead
// of the confirmation. The second has --yes, which lets the run get as far as the identifiers.
TEST(BridgeDelete, ChecksTheArgumentCountThenTheIdentifiers) {
  testkit::expectLocalFaults({
      {"the argument count first", bridgeArgs({"ingress", "delete"}), 1, "ondrik: accepts 1 arg(s), received 0\n"},
      {"with --yes the identifiers",
       {"--yes", "bridge", "ingress", "delete", "r", "--project-id", "abc", "--resource-id", "x"}, 1,
       testkit::badUuidLine("--project-id", "abc")},
  });
}

// Pairs each subcommand with a different format instead of trying all nine combinations. The rows
// name no output, since a 204 leaves nothing to print, not even an empty JSON or YAML document.
TEST(BridgeDelete, WithYesIsSilentInEveryFormat) {
  struct Case {
    const char* sub;
    const char* format;
  };
  const Case cases[] = {{"user-access", "text"}, {"ingress", "json"}, {"site-to-site", "yaml"}};
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    auto args = bridgeArgs({c.sub, "delete", "edge-1"});
    args.insert(args.begin(), {"--yes", "--output", c.format});
    const std::string path = bridgePath(std::string(c.sub) + "/edge-1");
    rows.push_back({.name = c.sub,
                    .args = args,
                    .answers = {{"DELETE", path, testkit::empty(204)}},
                    .sent = {{.method = "DELETE", .path = path}}});
  }
  testkit::expectRuns(rows);
}

// The root's --yes in front of a bridge command line.
std::vector<std::string> withYes(std::vector<std::string> args) {
  args.insert(args.begin(), "--yes");
  return args;
}

// Each slug has a character that could change the request's meaning if sent raw: a slash would add
// a segment and a question mark would start a query. "a/b c" travels as a%2Fb%20c, and "%2e%2e" as
// %252e%252e, so that decoding once gives back the typed text and not two dots. "../x" is allowed,
// because its escaped slash keeps it in one segment.
TEST(BridgeSlug, StaysOneEscapedPathSegment) {
  struct Case {
    std::vector<std::string> args;
    const char* method;
    std::string path;         // as sent
    std::string decodedPath;  // as the server reads it
    testkit::Answer answer;
    int status;
  };
  const auto notFound = testkit::problem(404, R"({"title":"Not Found"})");
  const Case cases[] = {
      {bridgeArgs({"ingress", "get", "a/b c"}), "GET", bridgePath("ingress/a%2Fb%20c"), bridgePath("ingress/a/b c"),
       notFound, 4},
      {bridgeArgs({"site-to-site", "get", "%2e%2e"}), "GET", bridgePath("site-to-site/%252e%252e"),
       bridgePath("site-to-site/%2e%2e"), notFound, 4},
      // Not trimmed: the blanks travel too, and a "?" stays out of the query.
      {bridgeArgs({"user-access", "get", " wg?x=1 "}), "GET", bridgePath("user-access/%20wg%3Fx=1%20"),
       bridgePath("user-access/ wg?x=1 "), notFound, 4},
      {withYes(bridgeArgs({"ingress", "delete", "../x"})), "DELETE", bridgePath("ingress/..%2Fx"),
       bridgePath("ingress/../x"), testkit::empty(204), 0},
  };
  for (const auto& c : cases) {
    // A new server for each case, so the count of one request below can't include an earlier run.
    FakeControlPlane api;
    api.on(c.method, c.path, c.answer);
    auto res = runCli(api, c.args);
    EXPECT_EQ(res.status, c.status) << c.path << ": " << res.err;
    ASSERT_EQ(api.requests().size(), 1u) << c.path;
    // Compares both forms: `path` proves the escaping on the wire, and `decodedPath` proves that
    // the server recovers the slug exactly as typed.
    EXPECT_EQ(api.requests()[0].path, c.path);
    EXPECT_EQ(api.requests()[0].decodedPath, c.decodedPath);
    EXPECT_EQ(api.requests()[0].rawQuery, "");
  }
}

// One or two dots are the request builder's to refuse, after the client is
// made and before anything is sent; the run names its command path.
TEST(BridgeSlug, OfDotsIsRefusedByTheRequestBuilder) {
  const std::vector<std::string> ingressFlags{"--sni-host", "h", "--target-node-id", std::string(bridgetest::kNode),
                                              "--target-port", "1"};
  // `step` comes before the reason and is either empty or ends with a colon and a blank. Update
  // names its step, giving "bridge ingress update: patch: path parameter ...", while get and
  // delete pass "".
  const auto refused = [](const std::string& path, const std::string& step, const std::string& dots) {
    return "ondrik: " + path + ": " + step + "path parameter \"" + dots + "\" would not stay in its own path segment\n";
  };
  // No row has a canned answer, as the refusal comes before sending. The delete rows carry --yes
  // so that they reach the request builder. The last row has two faults, a missing token and a
  // slug of dots, and its status 3 shows that the token is looked at first.
  testkit::expectRuns({
      {.name = "get .", .args = bridgeArgs({"user-access", "get", "."}), .status = 1,
       .err = refused("bridge user-access get", "", ".")},
      {.name = "get ..", .args = bridgeArgs({"site-to-site", "get", ".."}), .status = 1,
       .err = refused("bridge site-to-site get", "", "..")},
      {.name = "update ..", .args = bridgeArgs({"ingress", "update", ".."}, ingressFlags), .status = 1,
       .err = refused("bridge ingress update", "patch: ", "..")},
      {.name = "delete .", .args = withYes(bridgeArgs({"ingress", "delete", "."})), .status = 1,
       .err = refused("bridge ingress delete", "", ".")},
      {.name = "delete ..", .args = withYes(bridgeArgs({"user-access", "delete", ".."})), .status = 1,
       .err = refused("bridge user-access delete", "", "..")},
      // The client comes first: without a token that is the run's error.
      {.name = "get .. without a token", .args = bridgeArgs({"ingress", "get", ".."}), .status = 3,
       .err = profile::ErrNoToken.text() + "\n", .opts = {.env = {{"KORVANE_TOKEN", testkit::kUnset}}}},
  });
}

// An empty slug is sent as typed too, an empty last segment, except by
// delete: a deletion of the collection's path is not what was asked for.
TEST(BridgeSlug, EmptyIsSentButNeverDeleted) {
  // Get and update keep the trailing slash, as in bridgePath("ingress/"), so the request differs
  // from one for the collection, and the server's 404 decides the result with status 4. Delete
  // stops locally with status 2, even though --yes was given.
  const auto notFound = testkit::problem(404, R"({"title":"Not Found"})");
  testkit::expectRuns({
      {.name = "get",
       .args = bridgeArgs({"ingress", "get", ""}),
       .answers = {{"GET", bridgePath("ingress/"), notFound}},
       .status = 4,
       .err = "ondrik: Not Found\n",
       .sent = {{.method = "GET", .path = bridgePath("ingress/")}}},
      {.name = "update",
       .args = bridgeArgs({"ingress", "update", ""}, {"--sni-host", "h", "--target-node-id",
                                                       std::string(bridgetest::kNode), "--target-port", "1"}),
       .answers = {{"PATCH", bridgePath("ingress/"), notFound}},
       .status = 4,
       .err = "ondrik: Not Found\n",
       .sent = {{.method = "PATCH", .path = bridgePath("ingress/")}}},
      {.name = "delete",
       .args = withYes(bridgeArgs({"site-to-site", "delete", ""})),
       .status = 2,
       .err = "ondrik: slug: \"\" does not name a single path segment\n"},
  });
}

}  // namespace
}  // namespace ondrik
