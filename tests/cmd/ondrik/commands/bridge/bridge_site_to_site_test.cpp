// bridge site-to-site against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/bridge/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"

namespace ondrik {
namespace {

using bridgetest::bridgeArgs;
using bridgetest::bridgePath;
using bridgetest::tunnelJson;
using testkit::json;

// The padding fits one printed row: a column is as wide as its longest cell plus two blanks.
// ALLOWED_SUBNETS is padded to 25 because the joined subnets in kRow take 23 characters. A longer
// value in the sample means respacing both strings.
const std::string kHeader = "ID                                    SLUG  KIND   REMOTE_HOST     REMOTE_PORT  "
                            "ROUTING_POLICY  ALLOWED_SUBNETS          AUTH_SECRET_REF\n";
// What tunnelJson("hq") looks like as a table row: its two subnets are joined by a comma, and its
// created_at and updated_at have no column.
const std::string kRow = "11111111-2222-4333-8444-555555555555  hq    ipsec  vpn.hq.example  500          "
                         "egress_only     10.0.0.0/24,10.1.0.0/24  vault://s2s/hq\n";

// The flags of update with the given kind, policy and subnet flags; create
// adds --slug.
std::vector<std::string> tunnelFlags(const std::string& kind, const std::string& policy,
                                     std::vector<std::string> subnets) {
  // The blank after the host and the port 0 are deliberate. Both turn up unchanged in the expected
  // bodies, which shows that the command neither trims the host nor treats zero as a flag that was
  // not given.
  std::vector<std::string> flags{"--kind",         kind, "--remote-host",    "vpn.hq.example ", "--remote-port", "0",
                                 "--auth-secret-ref", "vault://s2s/hq", "--routing-policy", policy};
  // Subnets arrive as ready flag and value pairs, so a case can repeat --allowed-subnets, pass it
  // an empty value, or leave it out with an empty vector.
  flags.insert(flags.end(), subnets.begin(), subnets.end());
  return flags;
}

TEST(BridgeSiteToSite, CreateAndUpdateSendTheNormalisedValuesAndSubnetsInOrder) {
  struct Case {
    const char* name;
    std::string kind;
    std::string policy;
    std::vector<std::string> subnets;
    std::string sent;  // the body's members after remote_port's ...
  };
  const Case cases[] = {
      {"kind and policy normalised, subnets repeated and comma-joined", " WireGuard ", "Egress_Only",
       {"--allowed-subnets", "10.0.0.0/24,10.1.0.0/24", "--allowed-subnets", "10.2.0.0/16"},
       R"("allowed_subnets":["10.0.0.0/24","10.1.0.0/24","10.2.0.0/16"],)"
       R"("auth_secret_ref":"vault://s2s/hq","kind":"wireguard","remote_host":"vpn.hq.example ","remote_port":0,)"
       R"("routing_policy":"egress_only")"},
      // Neither parsed nor trimmed nor deduplicated; a quoted value may hold a comma; empty occurrences add nothing.
      {"prefixes sent verbatim", "IPSEC", "bidirectional",
       {"--allowed-subnets", "not a cidr, 10.0.0.0/8", "--allowed-subnets", "", "--allowed-subnets",
        "\"a,b\",not a cidr"},
       R"("allowed_subnets":["not a cidr"," 10.0.0.0/8","a,b","not a cidr"],)"
       R"("auth_secret_ref":"vault://s2s/hq","kind":"ipsec","remote_host":"vpn.hq.example ","remote_port":0,)"
       R"("routing_policy":"bidirectional")"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    auto flags = tunnelFlags(c.kind, c.policy, c.subnets);
    // The copy keeps --slug out of the flags that update uses further down.
    auto createFlags = flags;
    createFlags.insert(createFlags.begin(), {"--slug", "hq"});
    // The body's keys are sorted and slug comes after routing_policy, so create's body is the
    // shared members with slug added at the end. The answer is the same ipsec sample even when
    // wireguard was sent, so the table must come from the response and not from the flags.
    rows.push_back(
        {.name = std::string("create, ") + c.name,
         .args = bridgeArgs({"site-to-site", "create"}, createFlags),
         .answers = {{"POST", bridgePath("site-to-site"), json(201, tunnelJson("hq"))}},
         .out = kHeader + kRow,
         .sent = {{.method = "POST", .path = bridgePath("site-to-site"), .body = "{" + c.sent + R"(,"slug":"hq"})"}}});
    // Update names the tunnel in the path, so its body has no slug. It expects 200 where create
    // expects 201.
    rows.push_back({.name = std::string("update, ") + c.name,
                    .args = bridgeArgs({"site-to-site", "update", "hq"}, flags),
                    .answers = {{"PATCH", bridgePath("site-to-site/hq"), json(200, tunnelJson("hq"))}},
                    .out = kHeader + kRow,
                    .sent = {{.method = "PATCH", .path = bridgePath("site-to-site/hq"), .body = "{" + c.sent + "}"}}});
  }
  testkit::expectRuns(rows);
}

// These cases give no answer and expect no output: the fault is found from the flags alone and
// ends with status 2. Cases with several faults at once fix the order of the checks: kind, then
// policy, then subnets.
TEST(BridgeSiteToSite, LocalFaultsInTheirOrder) {
  struct Case {
    const char* name;
    std::string kind;
    std::string policy;
    std::vector<std::string> subnets;
    std::string err;
  };
  const std::vector<std::string> one{"--allowed-subnets", "10.0.0.0/24"};
  // Shared by the case without the flag and the case with only an empty value, since an empty
  // occurrence adds no element and both lists end up empty.
  const std::string noSubnets = "ondrik: --allowed-subnets: at least one CIDR prefix is required\n";
  // The second case has a bad kind, a bad policy and no subnets, yet only the kind is reported. It
  // is quoted with its blanks, although valid kinds are trimmed before they are matched.
  const Case cases[] = {
      {"a kind quoted as typed", "wg", "bidirectional", one,
       "ondrik: --kind: \"wg\" is not a valid site-to-site tunnel kind (want wireguard|ipsec|openvpn)\n"},
      {"the kind before the subnets", " wg ", "egress", {},
       "ondrik: --kind: \" wg \" is not a valid site-to-site tunnel kind (want wireguard|ipsec|openvpn)\n"},
      {"the policy before the subnets", "openvpn", "egress", {},
       "ondrik: --routing-policy: \"egress\" is not a valid site-to-site routing policy "
       "(want bidirectional|egress_only|ingress_only)\n"},
      {"no subnets", "openvpn", "ingress_only", {}, noSubnets},
      {"only an empty value", "openvpn", "ingress_only", {"--allowed-subnets", ""}, noSubnets},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The loop variable is a std::string so that the comparison below compares text; with const
    // char* it would compare pointers.
    for (const std::string verb : {"create", "update"}) {
      auto flags = tunnelFlags(c.kind, c.policy, c.subnets);
      std::vector<std::string> words{"site-to-site", verb};
      // Create takes the slug as a flag, update as a word after the verb.
      if (verb == "create") flags.insert(flags.begin(), {"--slug", "hq"});
      else words.push_back("hq");
      // The parentheses matter: c.name is a const char*, so the blank has to join the std::string
      // first, as two plain literals cannot be added.
      rows.push_back({.name = c.name + (" " + verb), .args = bridgeArgs(words, flags), .status = 2, .err = c.err});
    }
  }
  // A malformed subnet list stops the parser.
  rows.push_back({.name = "a malformed subnet list",
                  .args = bridgeArgs({"site-to-site", "update", "hq"},
                                     tunnelFlags("ipsec", "bidirectional", {"--allowed-subnets", "a\"b"})),
                  .status = 1,
                  .err = "ondrik: invalid argument \"a\\\"b\" for \"--allowed-subnets\" flag: ",
                  .errPrefix = true});
  testkit::expectRuns(rows);
}

// An empty subnet list still takes up its full column, so the reference stays aligned under its
// heading. With no tunnels at all the headings have nothing to fit and stand two blanks apart. The
// JSON form also shows the two timestamps that the table leaves out.
TEST(BridgeSiteToSite, ListAndGet) {
  bridgetest::expectReads({
      {"list, an empty subnet list gives an empty cell", {}, {"site-to-site", "list"}, bridgePath("site-to-site"),
       "{\"tunnels\":[" + tunnelJson("hq") + "," + tunnelJson("hq", "[]") + "]}",
       kHeader + kRow +
           "11111111-2222-4333-8444-555555555555  hq    ipsec  vpn.hq.example  500          egress_only                 "
           "             vault://s2s/hq\n"},
      {"an empty list", {}, {"site-to-site", "list"}, bridgePath("site-to-site"), R"({"tunnels":[]})",
       "ID  SLUG  KIND  REMOTE_HOST  REMOTE_PORT  ROUTING_POLICY  ALLOWED_SUBNETS  AUTH_SECRET_REF\n"},
      {"get as json keeps the reference in clear", {"--output", "json"}, {"site-to-site", "get", "hq"},
       bridgePath("site-to-site/hq"), tunnelJson("hq"),
       "{\n  \"allowed_subnets\": [\n    \"10.0.0.0/24\",\n    \"10.1.0.0/24\"\n  ],\n"
       "  \"auth_secret_ref\": \"vault://s2s/hq\",\n  \"created_at\": \"2026-06-01T09:00:00Z\",\n"
       "  \"id\": \"11111111-2222-4333-8444-555555555555\",\n  \"kind\": \"ipsec\",\n"
       "  \"remote_host\": \"vpn.hq.example\",\n  \"remote_port\": 500,\n  \"routing_policy\": \"egress_only\",\n"
       "  \"slug\": \"hq\",\n  \"updated_at\": \"2026-06-19T11:41:52Z\"\n}\n"},
  });
}

}  // namespace
}  // namespace ondrik
