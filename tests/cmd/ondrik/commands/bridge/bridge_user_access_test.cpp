// bridge user-access against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/bridge/samples.h"
#include "tests/testkit/codec_words.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"

namespace ondrik {
namespace {

using bridgetest::bridgeArgs;
using bridgetest::bridgePath;
using bridgetest::providerJson;
using testkit::json;

// KIND is padded to fit the nine letters of wireguard. Tailscale is just as long, so the same
// header also serves the list that holds both kinds. The routing policy has no column.
const std::string kAccessHeader = "ID                                    SLUG  KIND       INTERFACE  LISTEN_PORT  MAX_PEERS  "
                            "AUTH_SECRET_REF\n";
// The table row for providerJson("wg-1"), which the create, update, list and get cases share.
// Changing that sample's slug, port or reference means changing this text too.
const std::string kAccessRow = "11111111-2222-4333-8444-555555555555  wg-1  wireguard  wg0        51820        250        "
                         "vault://bridge/wg\n";

// Every flag of update; create adds --slug.
std::vector<std::string> providerFlags(const std::string& kind, const std::string& policy) {
  // Odd values on purpose: blanks around the interface name, port 0, a negative peer count and an
  // empty reference. The expected bodies hold them unchanged, so an empty or zero value still
  // counts as given and no range is checked locally.
  return {"--kind", kind, "--interface-name", " wg0 ", "--listen-port", "0", "--max-peers", "-3",
          "--auth-secret-ref", "", "--routing-policy", policy};
}

// Create and update share their flags; the difference is the slug, which create sends as the
// seventh key and update puts in the path. Only the kind is normalised and only the policy is
// parsed, and the remaining values go out as typed.
TEST(BridgeUserAccess, CreateSendsAllSevenKeysAndUpdateSixToTheSlug) {
  struct Case {
    const char* name;
    std::string kind;
    std::string policy;
    std::string sentKind;
    std::string sentPolicy;
  };
  // The policy is parsed and written anew, not copied as text. In the last case the blanks go, "a"
  // moves ahead of "z", and the array first given for "z" gives way to 2.5. A null is accepted
  // here, unlike the other values that are not objects.
  const Case cases[] = {
      {"kind normalised, empty object", " TailScale ", "{}", "tailscale", "{}"},
      {"null sends null", "netbird", "null", "netbird", "null"},
      // Keys come out sorted; a repeated key keeps its last value.
      {"a nested object", "WIREGUARD", R"( {"z":[1,true,null],"a":{"b":"c"},"z":2.5} )", "wireguard",
       R"({"a":{"b":"c"},"z":2.5})"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    auto flags = providerFlags(c.kind, c.policy);
    // The slug keeps its blanks and its capital in the body, in contrast to the kind, which is
    // trimmed and lowered.
    flags.insert(flags.begin(), {"--slug", " Wg 1 "});
    // The kind goes into the expected body inside quotes but the policy without them, because
    // sentPolicy is already JSON text; quoting it would expect a string. The answer is the
    // wireguard sample in every case, whatever kind was sent, so the table reflects the response.
    rows.push_back({.name = c.name,
                    .args = bridgeArgs({"user-access", "create"}, flags),
                    .answers = {{"POST", bridgePath("user-access"), json(201, providerJson("wg-1"))}},
                    .out = kAccessHeader + kAccessRow,
                    .sent = {{.method = "POST",
                              .path = bridgePath("user-access"),
                              .body = R"({"auth_secret_ref":"","interface_name":" wg0 ","kind":")" + c.sentKind +
                                      R"(","listen_port":0,"max_peers":-3,"routing_policy":)" + c.sentPolicy +
                                      R"(,"slug":" Wg 1 "})"}}});
  }
  rows.push_back(
      {.name = "update",
       .args = bridgeArgs({"user-access", "update", "wg-1"}, providerFlags("netbird", R"({"mode":"full"})")),
       .answers = {{"PATCH", bridgePath("user-access/wg-1"), json(200, providerJson("wg-1"))}},
       .out = kAccessHeader + kAccessRow,
       .sent = {{.method = "PATCH",
                 .path = bridgePath("user-access/wg-1"),
                 .body = R"({"auth_secret_ref":"","interface_name":" wg0 ","kind":"netbird","listen_port":0,)"
                         R"("max_peers":-3,"routing_policy":{"mode":"full"}})"}}});
  testkit::expectRuns(rows);
}

// Faults in the values of --kind and --routing-policy end with status 2 before any answer is
// needed, and both verbs must report them alike. A missing required flag is a different matter and
// ends with status 1.
TEST(BridgeUserAccess, LocalFaultsSendNothing) {
  struct Case {
    const char* name;
    std::string kind;
    std::string policy;
    std::string err;
  };
  const std::string kindErr =
      "ondrik: --kind: \"wg\" is not a valid user-access provider kind (want netbird|tailscale|wireguard)\n";
  // The common start of the policy messages. The rest comes from testkit: notAnObject for valid
  // JSON of the wrong type, jsonFault for text that does not parse.
  const std::string invalid = "ondrik: --routing-policy: invalid JSON object: ";
  // The first case has two faults, and only the kind is reported. An empty policy counts as
  // malformed JSON, not as an empty object. "{} {}" starts with a complete object but is still
  // refused, because nothing may follow it.
  const Case cases[] = {
      {"the kind before the policy", "wg", "[]", kindErr},
      {"an empty kind", "", "{}",
       "ondrik: --kind: \"\" is not a valid user-access provider kind (want netbird|tailscale|wireguard)\n"},
      {"an array", "netbird", "[1]", invalid + testkit::notAnObject("[1]") + "\n"},
      {"a string", "netbird", R"("x")", invalid + testkit::notAnObject(R"("x")") + "\n"},
      {"a number", "netbird", "1", invalid + testkit::notAnObject("1") + "\n"},
      {"a boolean", "netbird", "true", invalid + testkit::notAnObject("true") + "\n"},
      {"nothing at all", "netbird", "", invalid + testkit::jsonFault("") + "\n"},
      {"malformed", "netbird", "{", invalid + testkit::jsonFault("{") + "\n"},
      {"text after the object", "netbird", "{} {}", invalid + testkit::jsonFault("{} {}") + "\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    for (const std::string verb : {"create", "update"}) {
      auto flags = providerFlags(c.kind, c.policy);
      // The slug is a flag for create and a word for update, so each verb gets it in its own form
      // and the fault under test is the only one.
      if (verb == "create") flags.insert(flags.begin(), {"--slug", "s"});
      std::vector<std::string> words{"user-access", verb};
      if (verb == "update") words.push_back("s");
      rows.push_back({.name = c.name + (" " + verb),
                      .args = bridgeArgs(words, flags),
                      .status = 2,
                      .err = c.err,
                      .errPrefix = true});
    }
  }
  // The required flags are reported together.
  rows.push_back({.name = "required flags",
                  .args = bridgeArgs({"user-access", "create"}, {"--kind", "netbird"}),
                  .status = 1,
                  .err = "ondrik: required flag(s) \"auth-secret-ref\", \"interface-name\", \"listen-port\", "
                         "\"max-peers\", \"routing-policy\", \"slug\" not set\n"});
  // The row added last gives only --kind, and the six missing flags are named in one message in
  // alphabetical order.
  testkit::expectRuns(rows);
}

// The reference is printed as it is in the table and in JSON. The row expected with
// --reveal-secrets is the same as the one the plain list expects, so the flag changes nothing
// here.
TEST(BridgeUserAccess, ListAndGetPrintTheReferenceInClear) {
  // The second provider differs from the first only in slug and kind, so the two printed rows
  // differ in just those cells.
  const std::string two = R"({"providers":[)" + providerJson("wg-1") + "," + providerJson("ts", "tailscale") + "]}";
  bridgetest::expectReads({
      {"list", {}, {"user-access", "list"}, bridgePath("user-access"), two,
       kAccessHeader + kAccessRow +
           "11111111-2222-4333-8444-555555555555  ts    tailscale  wg0        51820        250        "
           "vault://bridge/wg\n"},
      {"an empty list", {}, {"user-access", "list"}, bridgePath("user-access"), R"({"providers":[]})",
       "ID  SLUG  KIND  INTERFACE  LISTEN_PORT  MAX_PEERS  AUTH_SECRET_REF\n"},
      {"get with --reveal-secrets unchanged", {"--reveal-secrets"}, {"user-access", "get", "wg-1"},
       bridgePath("user-access/wg-1"), providerJson("wg-1"), kAccessHeader + kAccessRow},
      {"get as json", {"--output", "json"}, {"user-access", "get", "wg-1"}, bridgePath("user-access/wg-1"),
       providerJson("wg-1"),
       "{\n  \"auth_secret_ref\": \"vault://bridge/wg\",\n  \"created_at\": \"2026-06-01T09:00:00Z\",\n"
       "  \"id\": \"11111111-2222-4333-8444-555555555555\",\n  \"interface_name\": \"wg0\",\n"
       "  \"kind\": \"wireguard\",\n  \"listen_port\": 51820,\n  \"max_peers\": 250,\n"
       "  \"routing_policy\": {\n    \"mode\": \"split\"\n  },\n  \"slug\": \"wg-1\",\n"
       "  \"updated_at\": \"2026-06-19T11:41:52Z\"\n}\n"},
      {"list as yaml", {"--output", "yaml"}, {"user-access", "list"}, bridgePath("user-access"),
       R"({"providers":[]})", "bridgeuseraccessproviderlist:\n  providers: []\n"},
  });
}

}  // namespace
}  // namespace ondrik
