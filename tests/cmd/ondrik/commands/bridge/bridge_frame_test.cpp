// The failures every bridge verb shares through the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/bridge/samples.h"
#include "tests/testkit/frame_cases.h"

namespace ondrik {
namespace {

using bridgetest::bridgeArgs;
using bridgetest::bridgePath;
using testkit::VerbUnderTest;

// Builds a table of bridge verbs and hands it to testkit::expectStandardFailures, which runs the
// shared failure cases on each entry. An entry holds a command line that is valid as it stands,
// the request it leads to, and the step and word that the error messages are expected to name. The
// two relay verbs are listed by hand; the other three groups have the same five verbs, so a loop
// derives those entries from a small description of each group, giving 17 in all.
TEST(BridgeVerbs, StandardFailures) {
  const std::string node(bridgetest::kNode);
  // These flag sets have to satisfy the local checks, otherwise a run would stop before the
  // request whose failure is under test.
  const std::vector<std::string> rule{"--sni-host", "h", "--target-node-id", node, "--target-port", "1"};
  const std::vector<std::string> tunnel{"--kind", "ipsec", "--remote-host", "h", "--remote-port", "1",
                                        "--auth-secret-ref", "a", "--routing-policy", "bidirectional",
                                        "--allowed-subnets", "10.0.0.0/24"};
  const std::vector<std::string> provider{"--kind", "netbird", "--interface-name", "wg0", "--listen-port", "1",
                                          "--max-peers", "1", "--auth-secret-ref", "a", "--routing-policy",
                                          R"({"mode":"full"})"};
  // Appends `back` to `front`. Both helpers take their first vector by value, so the shared flag
  // sets stay unchanged for the next use.
  auto with = [](std::vector<std::string> front, const std::vector<std::string>& back) {
    front.insert(front.end(), back.begin(), back.end());
    return front;
  };
  auto yes = [](std::vector<std::string> args) {
    args.insert(args.begin(), "--yes");
    return args;
  };
  constexpr auto kNothing = VerbUnderTest::Reads::Nothing;
  std::vector<VerbUnderTest> verbs = {
      {.args = bridgeArgs({"relay", "get"}), .method = "GET", .path = bridgePath("relay"),
       .step = "bridge relay get", .word = "bridge"},
      {.args = bridgeArgs({"relay", "configure"}, {"--listen-port", "1"}), .method = "PUT",
       .path = bridgePath("relay"), .step = "bridge relay configure: put", .word = "bridge"},
  };
  struct Sub {
    std::string word;  // below "bridge"
    std::string slug;
    std::vector<std::string> createFlags;
    std::vector<std::string> updateFlags;
  };
  // Create takes the slug as a flag, update as an argument, which is why the update flags are the
  // bare set without --slug.
  const Sub subs[] = {
      {"ingress", "web", with({"--slug", "web"}, rule), rule},
      {"site-to-site", "hq", with({"--slug", "hq"}, tunnel), tunnel},
      {"user-access", "wg-1", with({"--slug", "wg-1"}, provider), provider},
  };
  for (const auto& s : subs) {
    const std::string verb = "bridge " + s.word;
    const std::string one = bridgePath(s.word + "/" + s.slug);
    // List and create address the collection, bridgePath("ingress") for example, while get, update
    // and delete address bridgePath("ingress/web"). The step has a suffix such as ": get" or ":
    // post" for list, create and update, but none for get and delete.
    verbs.push_back({.args = bridgeArgs({s.word, "list"}), .method = "GET", .path = bridgePath(s.word),
                     .step = verb + " list: get", .word = "bridge"});
    verbs.push_back({.args = bridgeArgs({s.word, "get", s.slug}), .method = "GET", .path = one,
                     .step = verb + " get", .word = "bridge"});
    verbs.push_back({.args = bridgeArgs({s.word, "create"}, s.createFlags), .method = "POST",
                     .path = bridgePath(s.word), .step = verb + " create: post", .word = "bridge", .accepted = 201});
    verbs.push_back({.args = bridgeArgs({s.word, "update", s.slug}, s.updateFlags), .method = "PATCH", .path = one,
                     .step = verb + " update: patch", .word = "bridge"});
    // A successful delete answers 204 without a body, so this entry is marked as reading nothing.
    verbs.push_back({.args = yes(bridgeArgs({s.word, "delete", s.slug})), .method = "DELETE", .path = one,
                     .step = verb + " delete", .word = "bridge", .accepted = 204, .reads = kNothing});
  }
  testkit::expectStandardFailures(verbs);
}

}  // namespace
}  // namespace ondrik
