// bridge ingress against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/bridge/samples.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using bridgetest::bridgeArgs;
using bridgetest::bridgePath;
using bridgetest::ruleJson;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

const std::string kHeader =
    "ID                                    SLUG  SNI_HOST         TARGET_NODE_ID                        TARGET_PORT  "
    "ACME_ACCOUNT_REF\n";
const std::string kRowPrefix =
    "11111111-2222-4333-8444-555555555555  web   app.example.com  aaaabbbb-3333-4444-8555-6666666666ff  8443         ";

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
  for (const auto& c : cases) {
    // The target Node in upper case is sent canonical; the host and port unchecked.
    std::vector<std::string> flags{"--sni-host", " App.Example.com", "--target-node-id",
                                   "AAAABBBB-3333-4444-8555-6666666666FF", "--target-port", "-1"};
    flags.insert(flags.end(), c.acme.begin(), c.acme.end());

    FakeControlPlane api;
    api.on("POST", bridgePath("ingress"), json(201, ruleJson("web")));
    api.on("PATCH", bridgePath("ingress/web"), json(200, ruleJson("web")));
    auto createFlags = flags;
    createFlags.insert(createFlags.begin(), {"--slug", "web"});
    auto created = runCli(bridgeArgs({"ingress", "create"}, createFlags));
    auto updated = runCli(bridgeArgs({"ingress", "update", "web"}, flags));
    for (const auto* res : {&created, &updated}) {
      EXPECT_EQ(res->status, 0) << c.name << ": " << res->err;
      EXPECT_EQ(res->out, kHeader + kRowPrefix + "acme://le\n") << c.name;
    }
    auto posts = api.requests("POST", bridgePath("ingress"));
    auto patches = api.requests("PATCH", bridgePath("ingress/web"));
    ASSERT_EQ(posts.size(), 1u) << c.name;
    ASSERT_EQ(patches.size(), 1u) << c.name;
    EXPECT_EQ(posts[0].body, c.createBody) << c.name;
    EXPECT_EQ(patches[0].body, c.updateBody) << c.name;
  }
}

TEST(BridgeIngress, TargetNodeIsCheckedAfterTheIdentifiers) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"create", bridgeArgs({"ingress", "create"}, {"--slug", "s", "--sni-host", "h", "--target-node-id", "node-7",
                                                    "--target-port", "1"}),
       "ondrik: --target-node-id: invalid UUID length: 6\n"},
      {"update", bridgeArgs({"ingress", "update", "s"}, {"--sni-host", "h", "--target-node-id", "", "--target-port", "1"}),
       "ondrik: --target-node-id: invalid UUID length: 0\n"},
      {"identifiers first",
       {"bridge", "ingress", "update", "s", "--project-id", "p", "--resource-id", "r", "--sni-host", "h",
        "--target-node-id", "x", "--target-port", "1"},
       "ondrik: --project-id: invalid UUID length: 1\n"},
  };
  for (const auto& c : cases) testkit::expectRefusedLocally(c.args, 1, c.err);
}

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

TEST(BridgeIngress, EmptyAnswersNameTheCommand) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> flags;
    const char* method;
    std::string path;
    testkit::Answer answer;
    std::string err;
  };
  const std::vector<std::string> update{"--sni-host", "h", "--target-node-id", std::string(bridgetest::kNode),
                                        "--target-port", "1"};
  const Case cases[] = {
      {{"ingress", "list"}, {}, "GET", bridgePath("ingress"), json(200, ""),
       "ondrik: bridge ingress list: empty response body\n"},
      {{"ingress", "update", "web"}, update, "PATCH", bridgePath("ingress/web"), json(200, ""),
       "ondrik: bridge ingress update: empty response body\n"},
      // Create accepts 201 only.
      {{"ingress", "create"}, [&] { auto f = update; f.insert(f.begin(), {"--slug", "web"}); return f; }(), "POST",
       bridgePath("ingress"), json(200, ruleJson("web")), "ondrik: HTTP 200: {\"acme_account_ref\""},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on(c.method, c.path, c.answer);
    auto res = runCli(bridgeArgs(c.words, c.flags));
    EXPECT_EQ(res.status, 1) << c.path;
    EXPECT_TRUE(res.err.starts_with(c.err)) << c.path << ": " << res.err;
    EXPECT_EQ(res.out, "") << c.path;
  }
}

}  // namespace
}  // namespace ondrik
