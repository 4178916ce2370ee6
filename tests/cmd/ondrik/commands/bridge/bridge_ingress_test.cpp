// bridge ingress against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/bridge/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/local_faults.h"

namespace ondrik {
namespace {

using bridgetest::bridgeArgs;
using bridgetest::bridgePath;
using bridgetest::ruleJson;
using testkit::json;

// Checks how the ingress commands turn flags into request bodies and answers into tables or JSON.
// Runs go through the testkit helpers or bridgetest::expectReads, with ruleJson supplying the rule
// that the fake server returns. Expected tables are put together from kHeader, kRowPrefix and a
// last cell, so the three must agree with that sample on values and column widths. What a create
// or update prints comes from the answer and not from the flags, which is why the sent body is
// compared separately.
const std::string kHeader =
    "ID                                    SLUG  SNI_HOST         TARGET_NODE_ID                        TARGET_PORT  "
    "ACME_ACCOUNT_REF\n";
// Ends with the padding of the TARGET_PORT column, 4 digits and 9 blanks for a width of 11 plus 2,
// so a test can append the last cell directly. With an empty last cell those blanks stay at the
// end of the line.
const std::string kRowPrefix =
    "11111111-2222-4333-8444-555555555555  web   app.example.com  aaaabbbb-3333-4444-8555-6666666666ff  8443         ";

// Tells an absent flag from an empty one: without --acme-account-ref the key is missing from the
// body, and with "" it is sent as an empty string. Create and update bodies differ just by the
// slug, which an update carries in its path.
TEST(BridgeIngress, AcmeReferenceTravelsIffGiven) {
  struct Case {
    const char* name;
    std::vector<std::string> acme;
    std::string createBody;
    std::string updateBody;
  };
  const Case cases[] = {
      {"not given", {}, R"({"slug":"web","sni_host":" App.Example.com","target_node_id":"aaaabbbb-3333-4444-8555-6666666666ff","target_port":-1})",
       R"({"sni_host":" App.Example.com","target_node_id":"aaaabbbb-3333-4444-8555-6666666666ff","target_port":-1})"},
      {"given empty", {"--acme-account-ref", ""},
       R"({"acme_account_ref":"","slug":"web","sni_host":" App.Example.com","target_node_id":"aaaabbbb-3333-4444-8555-6666666666ff","target_port":-1})",
       R"({"acme_account_ref":"","sni_host":" App.Example.com","target_node_id":"aaaabbbb-3333-4444-8555-6666666666ff","target_port":-1})"},
      {"given", {"--acme-account-ref", "acme://le"},
       R"({"acme_account_ref":"acme://le","slug":"web","sni_host":" App.Example.com","target_node_id":"aaaabbbb-3333-4444-8555-6666666666ff","target_port":-1})",
       R"({"acme_account_ref":"acme://le","sni_host":" App.Example.com","target_node_id":"aaaabbbb-3333-4444-8555-6666666666ff","target_port":-1})"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The target Node in upper case is sent canonical; the host and port unchecked.
    std::vector<std::string> flags{"--sni-host", " App.Example.com", "--target-node-id",
                                   "AAAABBBB-3333-4444-8555-6666666666FF", "--target-port", "-1"};
    flags.insert(flags.end(), c.acme.begin(), c.acme.end());
    auto createFlags = flags;
    // Done on a copy, because the update row below still needs the flags without --slug.
    createFlags.insert(createFlags.begin(), {"--slug", "web"});
    rows.push_back({.name = std::string("create, ") + c.name,
                    .args = bridgeArgs({"ingress", "create"}, createFlags),
                    .answers = {{"POST", bridgePath("ingress"), json(201, ruleJson("web"))}},
                    .out = kHeader + kRowPrefix + "acme://le\n",
                    .sent = {{.method = "POST", .path = bridgePath("ingress"), .body = c.createBody}}});
    rows.push_back({.name = std::string("update, ") + c.name,
                    .args = bridgeArgs({"ingress", "update", "web"}, flags),
                    .answers = {{"PATCH", bridgePath("ingress/web"), json(200, ruleJson("web"))}},
                    .out = kHeader + kRowPrefix + "acme://le\n",
                    .sent = {{.method = "PATCH", .path = bridgePath("ingress/web"), .body = c.updateBody}}});
  }
  testkit::expectRuns(rows);
}

// An empty --target-node-id is refused like any other bad UUID instead of counting as not given.
// In the last row the project, resource and target are all bad, and the project alone is reported.
TEST(BridgeIngress, TargetNodeIsCheckedAfterTheIdentifiers) {
  testkit::expectLocalFaults({
      {"create", bridgeArgs({"ingress", "create"}, {"--slug", "s", "--sni-host", "h", "--target-node-id", "node-7",
                                                    "--target-port", "1"}),
       testkit::badUuidLine("--target-node-id", "node-7")},
      {"update", bridgeArgs({"ingress", "update", "s"}, {"--sni-host", "h", "--target-node-id", "", "--target-port", "1"}),
       testkit::badUuidLine("--target-node-id", "")},
      {"identifiers first",
       {"bridge", "ingress", "update", "s", "--project-id", "p", "--resource-id", "r", "--sni-host", "h",
        "--target-node-id", "x", "--target-port", "1"},
       testkit::badUuidLine("--project-id", "p")},
  });
}

// The second argument of ruleJson is the reference, and "" gives a rule without one. Text then
// leaves the cell blank and JSON drops the key. The mixed list shows that such a rule doesn't
// shift the columns of its neighbour, and the empty list prints the header alone, with columns
// shrunk to the width of their names.
TEST(BridgeIngress, ARuleWithoutAcmeReference) {
  bridgetest::expectReads({
      // An empty cell, not "-".
      {"text", {}, {"ingress", "get", "web"}, bridgePath("ingress/web"), ruleJson("web", ""),
       kHeader + kRowPrefix + "\n"},
      {"json without the key", {"--output", "json"}, {"ingress", "get", "web"}, bridgePath("ingress/web"),
       ruleJson("web", ""),
       "{\n  \"created_at\": \"2026-06-01T09:00:00Z\",\n  \"id\": \"11111111-2222-4333-8444-555555555555\",\n"
       "  \"slug\": \"web\",\n  \"sni_host\": \"app.example.com\",\n"
       "  \"target_node_id\": \"aaaabbbb-3333-4444-8555-6666666666ff\",\n  \"target_port\": 8443,\n"
       "  \"updated_at\": \"2026-06-19T11:41:52Z\"\n}\n"},
      {"a list", {}, {"ingress", "list"}, bridgePath("ingress"),
       "{\"rules\":[" + ruleJson("web", "") + "," + ruleJson("web") + "]}",
       kHeader + kRowPrefix + "\n" + kRowPrefix + "acme://le\n"},
      {"an empty list", {}, {"ingress", "list"}, bridgePath("ingress"), R"({"rules":[]})",
       "ID  SLUG  SNI_HOST  TARGET_NODE_ID  TARGET_PORT  ACME_ACCOUNT_REF\n"},
  });
}

// Its empty answers name the command: BridgeVerbs.StandardFailures.
TEST(BridgeIngress, CreateAcceptsOnly201) {
  // The body is a valid rule, so the status alone makes this run fail. The message goes on to
  // quote that body, and errPrefix limits the comparison to its beginning.
  testkit::expectRuns({{.name = "200",
                        .args = bridgeArgs({"ingress", "create"}, {"--slug", "web", "--sni-host", "h", "--target-node-id",
                                                                   std::string(bridgetest::kNode), "--target-port", "1"}),
                        .answers = {{"POST", bridgePath("ingress"), json(200, ruleJson("web"))}},
                        .status = 1,
                        .err = "ondrik: HTTP 200: {\"acme_account_ref\"",
                        .errPrefix = true}});
}

}  // namespace
}  // namespace ondrik
