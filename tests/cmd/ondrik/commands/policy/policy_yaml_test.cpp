// The revision document: YAML to JSON normalisation and the decode into the
// request records.
#include <gtest/gtest.h>

#include <string>

#include "cmd/ondrik/commands/policy_yaml.h"
#include "cmd/ondrik/frame/input.h"
#include "internal/platform/codec/codec.h"
#include "pkg/openapi/v1/client/client.h"
#include "tests/testkit/stdin_text.h"

namespace ondrik::commands {
namespace {

// The document from the run's standard input, decoded into `dst`.
template <class Rec>
Result<void> fromStdin(const std::string& yaml, Rec& dst) {
  // Calls the reader directly instead of running the CLI, so error texts here start at the flag
  // name, without the "ondrik: " prefix. The "-" makes the reader take the given stream.
  testkit::StdinText in(yaml);
  return readPolicyRevisionYAML(Context::background(), in.stream(), "-", dst);
}

TEST(PolicyRevisionYaml, DecodesIntoTheUpdateRequestByItsKeyRules) {
  struct Case {
    const char* name;
    const char* yaml;
    const char* body;  // the PATCH body that follows
  };
  // Encoding the decoded record again shows which members count as present: an empty rules list is
  // sent, a null one is not. A plain date is resolved as a YAML timestamp and gains a midnight UTC
  // time, while quotes keep it a string. Floats are accepted as ports when whole, so 8.0e1 becomes
  // 80. Keys that differ only in case are not duplicates, and the exact spelling supplies the
  // value.
  const Case cases[] = {
      {"empty document", "", "{}"},
      {"display name only", "display_name: Web tier\n", R"({"display_name":"Web tier"})"},
      {"empty rules are sent", "rules: []\n", R"({"rules":[]})"},
      {"null rules are absent", "rules: null\nselector: ~\n", "{}"},
      {"keys ignore letter case", "Display_Name: x\nSELECTOR: {Source: a}\n",
       R"({"display_name":"x","selector":{"destination":"","source":"a"}})"},
      {"the exact key wins", "Display_Name: caps\ndisplay_name: exact\n", R"({"display_name":"exact"})"},
      {"a plain date is a time text", "display_name: 2024-01-31\n", R"({"display_name":"2024-01-31T00:00:00Z"})"},
      {"a quoted date stays as written", "display_name: \"2024-01-31\"\n", R"({"display_name":"2024-01-31"})"},
      {"any UUID spelling", "expected_revision_id: \"{0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B}\"\n",
       R"({"expected_revision_id":"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b"})"},
      {"rules keep their order and unknown keys go",
       "rules:\n"
       "  - Action: permit\n    protocol: tcp\n    comment: ignored\n    ports: {from: 443, to: 80}\n"
       "  - action: deny\n    source_cidr: 0.0.0.0/0\n    destination_cidr: 10.0.0.0/8\n",
       R"({"rules":[{"action":"permit","destination_cidr":"","ports":{"from":443,"to":80},"protocol":"tcp","source_cidr":""},)"
       R"({"action":"deny","destination_cidr":"10.0.0.0/8","protocol":"","source_cidr":"0.0.0.0/0"}]})"},
      {"a whole-number float port", "rules: [{ports: {from: 8.0e1, to: 1e2}}]\n",
       R"({"rules":[{"action":"","destination_cidr":"","ports":{"from":80,"to":100},"protocol":"","source_cidr":""}]})"},
  };
  for (const auto& c : cases) {
    // A new record for each case, so members set by one document cannot show up in the next body.
    client::PolicyUpdateRequest req{};
    auto r = fromStdin(c.yaml, req);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().text();
    auto body = codec::encodeJson(req);
    ASSERT_TRUE(body.has_value()) << c.name;
    EXPECT_EQ(*body, c.body) << c.name;
  }
}

TEST(PolicyRevisionYaml, DecodeFailures) {
  // These are all well-formed YAML and get through parsing and normalisation; what fails is the
  // fit with the record's types.
  const char* cases[] = {
      "rules: [{ports: {from: \"80\", to: 80}}]\n",  // a quoted number where a number belongs
      "rules: [{ports: {from: 80, to: 1.5}}]\n",     // a fraction
      "display_name: 123\n",                         // an unquoted number where a string belongs
      "display_name: true\n",
      "rules: {action: allow}\n",  // a mapping where the sequence belongs
      "- display_name: x\n",       // a sequence at the top
      "just text\n",
      "expected_revision_id: \"\"\n",
      "expected_revision_id: not-a-uuid\n",
  };
  for (const char* yaml : cases) {
    client::PolicyUpdateRequest req{};
    auto r = fromStdin(yaml, req);
    ASSERT_FALSE(r.has_value()) << yaml;
    // Only the stage prefix is fixed here, since the rest of the message varies with the fault.
    EXPECT_TRUE(r.error().text().starts_with("--revision-yaml: decode: ")) << yaml << ": " << r.error().text();
  }
}

// Unlike the update request, this record writes both members even for an empty document: rules as
// null and selector with empty texts. An empty list stays [] and so remains distinct from null.
// The identifier "nope" passes because this record has no such member to decode it into.
TEST(PolicyRevisionYaml, TheDryRunRequestAlwaysCarriesRulesAndSelector) {
  struct Case {
    const char* yaml;
    const char* body;
  };
  const Case cases[] = {
      {"", R"({"rules":null,"selector":{"destination":"","source":""}})"},
      // Update-only keys are ignored, a malformed identifier too.
      {"display_name: x\nexpected_revision_id: nope\nrules: []\n",
       R"({"rules":[],"selector":{"destination":"","source":""}})"},
  };
  for (const auto& c : cases) {
    client::PolicyDryRunRequest req{};
    auto r = fromStdin(c.yaml, req);
    ASSERT_TRUE(r.has_value()) << c.yaml << ": " << r.error().text();
    EXPECT_EQ(codec::encodeJson(req).value(), c.body) << c.yaml;
  }
}

TEST(PolicyRevisionYaml, StandardInputIsRefusedPastTheLimitRatherThanCut) {
  // A document that would still parse when cut at the limit.
  std::string atLimit = "display_name: x\n#";
  // Fills the comment up to exactly the cap, which must still be accepted: the limit is inclusive.
  atLimit.resize(kDocumentInputCap, 'p');
  client::PolicyUpdateRequest req{};
  ASSERT_TRUE(fromStdin(atLimit, req).has_value());
  EXPECT_EQ(req.DisplayName, "x");

  client::PolicyUpdateRequest over{};
  // The 11 extra bytes hold a rules key. A reader that cut at the cap would return display_name x
  // and silently lose the rules, so the read has to fail.
  auto r = fromStdin(atLimit + "\nrules: []\n", over);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "--revision-yaml: read stdin: input exceeds the 1048576-byte limit");
}

}  // namespace
}  // namespace ondrik::commands
