// The data model of the label, hook and integrity, node-agent, Node state,
// Project, policy, execution, backup, Resource, session, bridge and secret
// areas: tricky shapes written byte for byte in JSON and YAML, and received
// bodies read back into their canonical form.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/pkg/openapi/v1/client/model_cases.h"
#include "tests/testkit/frame_words.h"

namespace ondrik::client::testing {
namespace {

// Two different ids let a record with several id fields show a swap. The violation row below, for
// example, puts B in domain_id and A in id and node_id, so exchanging domain and node would change
// the text.
const std::string kPlatformA = "6f1c2b9e-3d4a-4c5b-8e7f-0a1b2c3d4e5f";
const std::string kPlatformB = "11111111-2222-4333-8444-555555555555";
// The id that an id field which is not optional is written with when nobody set it or the received
// body left it out, as scope_id in the definition read back without one.
const std::string kPlatformNil = "00000000-0000-0000-0000-000000000000";

// Fills the optional fields with zero values on purpose: an empty list, 0, an empty string and
// false. Being held is what gets them written, so a writer that tested for zero instead would drop
// them. The JSON and the YAML check share this record, which also leaves some optional fields
// unset to show how the two forms differ.
LabelDefinitionRequest enumLabel() {
  LabelDefinitionRequest l;
  l.ApplicableKinds = std::vector<std::string>{};
  l.Cardinality = 0;
  // A held JSON value that is itself an empty string. It has to appear as "default_value":"" and
  // must not be taken for a default that was never given.
  l.DefaultValue = codec::JsonValue("");
  l.LocalKey = "env";
  l.Required = false;
  l.Scope = LabelDefinitionRequestScope("domain");
  l.ScopeId = uuidOf(kPlatformB);
  // Only the kind and the values of the schema are set. JSON leaves the unset limits and the
  // pattern out, while YAML lists them as null.
  l.ValueSchema.Kind = ValueSchemaKind("enum");
  l.ValueSchema.Values = std::vector<std::string>{"a", "b"};
  return l;
}

// Separates three states on the way out. An unset optional field is left out, a held zero value is
// written, and a required field is written even when never set: the untouched definition gives a
// null applicable_kinds and empty strings, but no cardinality.
TEST(LabelRecords, RequestsByPresence) {
  expectCases({
      {"empty update", [] { return json(LabelDefinitionUpdateRequest{}); }, "{}"},
      {"definition never set", [] { return json(LabelDefinitionRequest{}); },
       R"({"applicable_kinds":null,"local_key":"","scope":"","value_schema":{"kind":""}})"},
      {"definition with held zero values", [] { return json(enumLabel()); },
       R"({"applicable_kinds":[],"cardinality":0,"default_value":"","local_key":"env","required":false,"scope":"domain",)"
       R"("scope_id":")" + kPlatformB + R"(","value_schema":{"kind":"enum","values":["a","b"]}})"},
      {"default values of other kinds", [] {
         LabelDefinitionUpdateRequest u;
         // The object is built with b before a, and the expected text has a before b, because
         // object keys are written in sorted order. The array keeps its order, so false, 0 and the
         // object stay in their places.
         u.DefaultValue = codec::JsonValue(codec::JsonArray{false, 0, codec::JsonObject{{"b", 1.5}, {"a", "x"}}});
         // The list is optional in the update, so holding an empty one writes [], whereas the
         // untouched update in the first case writes no key at all.
         u.ApplicableKinds = std::vector<std::string>{};
         return json(u);
       },
       R"({"applicable_kinds":[],"default_value":[false,0,{"a":"x","b":1.5}]})"},
      {"assignment without a value", [] {
         // The value is never assigned here. It is a required part of an assignment, so it comes
         // out as null instead of vanishing the way an unset default_value does.
         LabelAssignmentRequest a;
         a.DefinitionId = uuidOf(kPlatformA);
         return json(a);
       },
       R"({"definition_id":")" + kPlatformA + R"(","value":null})"},
  });
  // YAML differs from JSON in two ways for the same record: the keys are lower case without
  // underscores, so applicable_kinds becomes applicablekinds, and unset optional fields such as
  // ondelete stay visible as null. An empty string needs its quotes, since a bare nothing would
  // read back as null.
  EXPECT_EQ(yaml(enumLabel()), R"(applicablekinds: []
cardinality: 0
cloudtagpropagation: null
defaultvalue: ""
description: null
immutable: null
localkey: env
ondelete: null
required: false
scope: domain
scopeid: 11111111-2222-4333-8444-555555555555
valueschema:
  kind: enum
  max: null
  maxlen: null
  min: null
  pattern: null
  values:
    - a
    - b
)");
}

// Received bodies arrive with keys in arbitrary order and with gaps. Reading and writing them
// again must sort the keys and fill missing required fields with zero values, yet keep absent
// apart from empty. In the tree the node with "children":[] keeps its list, and its sibling
// without one gains none. The limits min -5 and max 0 both survive, as 0 was received.
TEST(LabelRecords, ResponsesReadBack) {
  expectDecoded({
      {"preview with neither tree nor errors", reencode<LabelSelectorPreviewResponse>, "{}", "{}"},
      {"nested syntax tree", reencode<LabelSelectorPreviewResponse>,
       R"({"errors":[{"position":3,"message":"m"}],"ast":{"op":"and","children":[{"op":"eq","key":"env","value":"prod"},)"
       R"({"values":["a","b"],"op":"in","key":"tier","children":[]}]}})",
       R"({"ast":{"children":[{"key":"env","op":"eq","value":"prod"},{"children":[],"key":"tier","op":"in","values":["a","b"]}],)"
       R"("op":"and"},"errors":[{"message":"m","position":3}]})"},
      // Any JSON value: numbers are doubles, so 2^53+1 comes back as 2^53.
      {"assignment value beyond 2^53", reencode<LabelAssignment>, R"({"value":9007199254740993,"object_kind":"node"})",
       R"({"assigned_at":"0001-01-01T00:00:00Z","assigned_by":"","definition_id":")" + kPlatformNil + R"(","object_id":")" + kPlatformNil +
           R"(","object_kind":"node","qualified_key":"","value":9007199254740992})"},
      {"definition without a scope id", reencode<LabelDefinition>,
       R"({"applicable_kinds":["node"],"local_key":"env","value_schema":{"kind":"int","min":-5,"max":0}})",
       R"({"applicable_kinds":["node"],"cardinality":0,"cloud_tag_propagation":false,"created_at":"0001-01-01T00:00:00Z",)"
       R"("created_by":"","id":")" + kPlatformNil + R"(","immutable":false,"local_key":"env","on_delete":"","qualified_key":"",)"
       R"("scope":"","scope_id":")" + kPlatformNil + R"(","updated_at":"0001-01-01T00:00:00Z","value_schema":{"kind":"int","max":0,"min":-5}})"},
  });
}

// Bytes follow the same presence rule as other fields, but a required byte field has two empty
// forms: never set gives null, and held with no bytes gives an empty base64 string.
TEST(HookAndKeyRecords, ByPresence) {
  expectCases({
      {"acknowledgement with an empty reason", [] { return json(IntegrityViolationAcknowledgeRequest{}); },
       R"({"reason":""})"},
      {"rotation request never set", [] { return json(KeysRotateRequest{}); }, R"({"new_public_key":null})"},
      {"rotation request with no bytes", [] { return json(KeysRotateRequest{codec::Bytes{}}); },
       R"({"new_public_key":""})"},
      {"cluster without region and status", [] {
         // Only the three required texts are set, so the expected body ends after slug: the unset
         // region and status leave no key behind.
         RegisterManagementClusterRequest r;
         r.Name = "mc";
         r.Slug = "mc";
         r.KubeconfigSecretRef = "vault:mc";
         return json(r);
       },
       R"({"kubeconfig_secret_ref":"vault:mc","name":"mc","slug":"mc"})"},
  });
  // Already in canonical form, with sorted keys and without acknowledged_at, so the same text
  // serves as input and as expected output. Any key added or reordered here breaks the first case
  // unless it keeps that form.
  const std::string row = R"({"artifact_id":"sha:1","detected_at":"2024-05-01T10:00:00Z","domain_id":")" + kPlatformB +
                          R"(","id":")" + kPlatformA + R"(","kind":"binary","node_id":")" + kPlatformA + R"(","status":"open"})";
  // The acknowledged time keeps its own offset: 10:00:00.000+05:30 loses its zero fraction and
  // becomes 10:00:00+05:30, and is not moved to 04:30:00Z. The two previews show that an empty
  // list and a null one remain different after a round trip.
  expectDecoded({
      {"violation never acknowledged", reencode<IntegrityViolationRow>, row, row},
      {"violation acknowledged at an offset", reencode<IntegrityViolationRow>,
       R"({"acknowledged_at":"2024-05-01T10:00:00.000+05:30","status":"acknowledged"})",
       R"({"acknowledged_at":"2024-05-01T10:00:00+05:30","artifact_id":"","detected_at":"0001-01-01T00:00:00Z",)"
       R"("domain_id":")" + kPlatformNil + R"(","id":")" + kPlatformNil + R"(","kind":"","node_id":")" + kPlatformNil + R"(","status":"acknowledged"})"},
      {"preview with no affected edges", reencode<RotationImpactPreview>, R"({"affected_edges":[]})",
       R"({"affected_edges":[],"affected_peer_count":0,"already_pending":false,"estimated_duration_seconds":0,)"
       R"("node_id":")" + kPlatformNil + R"(","peer_id":")" + kPlatformNil + R"("})"},
      {"preview with null edges", reencode<RotationImpactPreview>, R"({"affected_edges":null})",
       R"({"affected_edges":null,"affected_peer_count":0,"already_pending":false,"estimated_duration_seconds":0,)"
       R"("node_id":")" + kPlatformNil + R"(","peer_id":")" + kPlatformNil + R"("})"},
  });
  // Bytes never set: null in JSON, an empty sequence in YAML.
  EXPECT_EQ(yaml(KeysRotateRequest{}), "newpublickey: []\n");
  // The body is read as JSON with its underscored keys and written as YAML, which ties the two
  // spellings of a field together: current_wrap_key_version in, currentwrapkeyversion out, also
  // inside the list entries.
  EXPECT_EQ(reencodeYaml<RotationImpactPreview>(
                R"({"affected_edges":[{"current_kid":"k1","current_wrap_key_version":3,"peer_node_id":")" + kPlatformA +
                R"("}],"affected_peer_count":1,"already_pending":true,"estimated_duration_seconds":90,"node_id":")" + kPlatformB +
                R"(","peer_id":")" + kPlatformA + R"("})"),
            R"(affectededges:
  - currentkid: k1
    currentwrapkeyversion: 3
    peernodeid: 6f1c2b9e-3d4a-4c5b-8e7f-0a1b2c3d4e5f
affectedpeercount: 1
alreadypending: true
estimateddurationseconds: 90
nodeid: 11111111-2222-4333-8444-555555555555
peerid: 6f1c2b9e-3d4a-4c5b-8e7f-0a1b2c3d4e5f
)");
}

// Builds a sample without labels. The time is given as 10:00:00.250+00:00 and expected back as
// 10:00:00.25Z, so it also covers dropping the trailing zero and writing a zero offset as Z.
MetricSample sample(float v) {
  MetricSample s;
  s.Group = MetricSampleGroup("system");
  s.Name = "cpu";
  s.Timestamp = timeOf("2024-05-01T10:00:00.250+00:00");
  // The value is a float and is written with the digits a float needs. 0.1f must give 0.1; widened
  // to double first and printed in full it would give 0.10000000149011612.
  s.Value = v;
  return s;
}

TEST(NodeAgentRecords, RequestsByPresence) {
  // The canonical form of the time set in sample(), spliced into the expected texts between name
  // and value, where the sorted keys put it.
  const std::string ts = R"("timestamp":"2024-05-01T10:00:00.25Z")";
  expectCases({
      {"session activity with no part", [] { return json(SessionActivityRequest{}); }, "{}"},
      {"session activity with a TCP part", [] {
         // The TCP part must be created before its fields are reached through the arrow, because
         // an unset part has nothing to point at. The byte count of 0 is held and therefore
         // written.
         SessionActivityRequest s;
         s.Tcp = SessionActivityTCP{};
         s.Tcp->BytesIn = 0;
         s.Tcp->Phase = SessionActivityTCPPhase("closed");
         s.Tcp->TerminatedBy = SessionActivityTCPTerminatedBy("idle");
         return json(s);
       },
       R"({"tcp":{"bytes_in":0,"phase":"closed","terminated_by":"idle"}})"},
      {"manifest with an empty hook list", [] {
         CapabilityManifestRequest m;
         // An empty list that is held is written as [], while the declared hooks, never set, leave
         // no key. The checksum is required, so it appears as null even though it was not set.
         m.NodruneHooks = std::vector<NodruneHook>{};
         return json(m);
       },
       R"({"binary_checksum":null,"binary_version":"","nodrune_hooks":[]})"},
      {"manifest with hooks", [] {
         CapabilityManifestRequest m;
         // The length 2 is passed because a string built from the literal alone would stop at the
         // zero byte and keep only 0xff. The two bytes ff 00 give the base64 text /wA=, whose
         // single = marks a last group of two bytes.
         m.BinaryChecksum = codec::Bytes{std::string("\xff\x00", 2)};
         // The entry is filled by position, checksum first and name second. Its checksum holds no
         // bytes, so it is written as an empty string and not as null.
         m.DeclaredHooks = std::vector<DeclaredHook>{{codec::Bytes{}, "d"}};
         NodruneHook h;
         h.Name = "n";
         h.Sandbox = false;
         // The keys are given as z, then A, and come out as A, then z: the map orders them by byte
         // value, where capitals come before small letters. The empty value under z is kept.
         h.Parameters = std::map<std::string, std::string>{{"z", ""}, {"A", "1"}};
         m.NodruneHooks = std::vector<NodruneHook>{h};
         return json(m);
       },
       R"({"binary_checksum":"/wA=","binary_version":"","declared_hooks":[{"checksum":"","name":"d"}],)"
       R"("nodrune_hooks":[{"image_digest":"","name":"n","parameters":{"A":"1","z":""},"sandbox":false}]})"},
      {"heartbeat never set", [] { return json(HeartbeatRequest{}); },
       R"({"binary_checksum":null,"binary_version":"","client_now":"0001-01-01T00:00:00Z","nat_summary":null})"},
      {"callback with inline output", [] {
         ExecutionCallbackRequest c;
         // Filled by position: the inline bytes, an unset middle field that leaves no key, and the
         // hash text. The explicit length matters again, since the first byte is zero and the
         // literal would otherwise count as empty. Bytes 00 01 give AAE=.
         c.Output = ExecutionCallbackRequestOutput{codec::Bytes{std::string("\x00\x01", 2)}, std::nullopt, "e3b0"};
         // Exit codes are signed, so -1 must be written as it stands.
         c.ExitCode = -1;
         c.Status = ExecutionStatus("failed");
         return json(c);
       },
       R"({"exit_code":-1,"output":{"inline":"AAE=","sha256":"e3b0"},"status":"failed"})"},
      {"sample without labels", [] { return json(sample(0.1f)); },
       R"({"group":"system","name":"cpu",)" + ts + R"(,"value":0.1})"},
      {"sample below 1e-6", [] { return json(sample(1e-7f)); },
       R"({"group":"system","name":"cpu",)" + ts + R"(,"value":1e-7})"},
      {"sample in plain notation with labels", [] {
         // Labels given as node, then core are written as core, then node. The value 1500 stays in
         // plain notation. The neighbouring cases mark where the exponent form appears: 1e-7 is
         // below 1e-6, and 1.5e21 is large enough to be written as 1.5e+21.
         MetricSample s = sample(1500.0f);
         s.Labels = std::map<std::string, std::string>{{"node", "n1"}, {"core", "0"}};
         return json(s);
       },
       R"({"group":"system","labels":{"core":"0","node":"n1"},"name":"cpu",)" + ts + R"(,"value":1500})"},
      {"sample of 1.5e21", [] { return json(sample(1.5e21f)); },
       R"({"group":"system","name":"cpu",)" + ts + R"(,"value":1.5e+21})"},
      {"sample NaN", [] { return json(sample(std::nanf(""))); }, "error: json: unsupported value: NaN"},
      {"sample -Inf", [] { return json(sample(-HUGE_VALF)); }, "error: json: unsupported value: -Inf"},
  });
  // YAML writes the same float with a two-digit exponent, 1e-07, where JSON has 1e-7. The labels
  // that JSON leaves out show as null here.
  EXPECT_EQ(yaml(sample(1e-7f)), R"(group: system
labels: null
name: cpu
timestamp: 2024-05-01T10:00:00.25Z
value: 1e-07
)");
  // A time beyond year 9999 cannot be written.
  EndpointRequest e;
  // This many seconds after the Unix epoch is 10000-01-01T00:00:00Z, the first second past the
  // last year that four digits can hold. One second less would still fall in 9999.
  e.ReportedAt = codec::Time(253402300800);
  // Writing must report an error instead of producing a five-digit year. On a mismatch the text
  // that was written is printed with the failure.
  EXPECT_TRUE(fails(json(e))) << json(e);
}

// A fragment without outer braces, to be spliced between other members of a snapshot. It is in
// canonical form and leaves out the last heartbeat, so it can stand unchanged in both the input
// and the expected text.
const std::string kReachability = R"("reachability":{"changed_at":"2024-05-01T10:00:00Z","state":"online"})";

// Unlike the optional fields of the requests above, the bridge, policy, reports and state of a
// snapshot are written as null when absent, so a reader always finds the key. Reachability is not
// nullable: if it is missing, it comes back as an object with the zero time and an empty state.
TEST(NodeStateRecords, NullablePartsAreAlwaysWritten) {
  // An empty bridge must stay {} and must not collapse into null, and inside a bridge a missing
  // relay leaves no key. A relay that lacks its assignments gets null for them. In the last case
  // the fault offset counts from zero, so byte 1 of A*== is the star, and the error replaces the
  // whole result.
  expectDecoded({
      {"peers and reachability only", reencode<NodeStateSnapshot>, R"({"peers":[],)" + kReachability + "}",
       R"({"bridge":null,"peers":[],"policy":null,)" + kReachability + R"(,"reports":null,"state":null})"},
      {"explicit nulls and no peers", reencode<NodeStateSnapshot>,
       R"({"bridge":null,"policy":null,"reports":null,"state":null})",
       R"({"bridge":null,"peers":null,"policy":null,"reachability":{"changed_at":"0001-01-01T00:00:00Z","state":""},)"
       R"("reports":null,"state":null})"},
      {"empty bridge and a relay without assignments", reencode<NodeStateSnapshot>,
       R"({"bridge":{"relay":{"enabled":false,"listen_port":51820}},"peers":[],)" + kReachability + "}",
       R"({"bridge":{"relay":{"assignments":null,"enabled":false,"listen_port":51820}},"peers":[],"policy":null,)" +
           kReachability + R"(,"reports":null,"state":null})"},
      {"bridge present but empty", reencode<NodeStateSnapshot>, R"({"bridge":{},"peers":[]})",
       R"({"bridge":{},"peers":[],"policy":null,"reachability":{"changed_at":"0001-01-01T00:00:00Z","state":""},)"
       R"("reports":null,"state":null})"},
      {"policy with its fingerprint", reencode<NodeStateSnapshot>,
       R"({"policy":{"fingerprint":"AAE=","revision_id":")" + kPlatformA +
           R"(","rules":[{"action":"allow","destination_cidr":"10.0.0.0/8","ports":{"from":22,"to":22},"protocol":"tcp","source_cidr":"0.0.0.0/0"}]}})",
       R"({"bridge":null,"peers":null,"policy":{"fingerprint":"AAE=","revision_id":")" + kPlatformA +
           R"(","rules":[{"action":"allow","destination_cidr":"10.0.0.0/8","ports":{"from":22,"to":22},"protocol":"tcp","source_cidr":"0.0.0.0/0"}]},)"
           R"("reachability":{"changed_at":"0001-01-01T00:00:00Z","state":""},"reports":null,"state":null})"},
      {"policy fingerprint that is no base64", reencode<NodeStateSnapshot>, R"({"policy":{"fingerprint":"A*=="}})",
       "error: illegal base64 data at input byte 1"},
  });
  // The metadata value is the text true, so YAML must quote it, or it would read back as a
  // boolean. The data and reports lists are missing from the body and come out as [], while the
  // absent bridge, policy and state are null.
  EXPECT_EQ(reencodeYaml<NodeStateSnapshot>(
                R"({"peers":[{"mesh_ip":"100.64.0.2","node_id":")" + kPlatformA + R"(","public_key":"k"}],)" + kReachability +
                R"(,"reports":{"metadata":[{"key":"k","value":"true"}]}})"),
            R"(bridge: null
peers:
  - fallbackendpoint: null
    meship: 100.64.0.2
    nodeid: 6f1c2b9e-3d4a-4c5b-8e7f-0a1b2c3d4e5f
    publickey: k
policy: null
reachability:
  changedat: 2024-05-01T10:00:00Z
  lastheartbeatat: null
  state: online
reports:
  data: []
  metadata:
    - key: k
      value: "true"
      workloadtag: null
  reports: []
state: null
)");
}

// In a patch an absent key and a zero value carry different messages, so both must survive: an
// empty description is sent, and so is a false release flag, while fields not touched are not
// mentioned.
TEST(ProjectRecords, ByPresence) {
  expectCases({
      {"create without description and sub-range", [] {
         ProjectCreateRequest p;
         p.DomainId = uuidOf(kPlatformB);
         p.Name = "P";
         p.Slug = "p";
         return json(p);
       },
       R"({"domain_id":")" + kPlatformB + R"(","name":"P","slug":"p"})"},
      {"patch clearing the description", [] {
         ProjectPatchRequest p;
         p.Description = "";
         return json(p);
       },
       R"({"description":""})"},
      {"patch keeping the sub-range", [] {
         ProjectPatchRequest p;
         // Without the presence check this false would disappear, and the patch would become an
         // empty object.
         p.ReleaseSubRange = false;
         return json(p);
       },
       R"({"release_sub_range":false})"},
  });
  // A cursor that is absent stays absent, and one received as an empty string stays an empty
  // string. Items are required, so the key is present in the output even when its value is null.
  expectDecoded({
      {"page without reason and cursor", reencode<ProjectList>, R"({"items":[]})", R"({"items":[]})"},
      {"page with an empty cursor", reencode<ProjectList>, R"({"items":[],"next_cursor":""})",
       R"({"items":[],"next_cursor":""})"},
      {"page with null items", reencode<ProjectList>, R"({"items":null,"empty_reason":"no_rebac_membership"})",
       R"({"empty_reason":"no_rebac_membership","items":null})"},
  });
  // The date and time are separated by a space instead of the T used in the other bodies. Reading
  // has to fail on it, not fall back to the zero time.
  EXPECT_TRUE(fails(reencode<ProjectResponse>(R"({"created_at":"2024-05-01 10:00:00"})")));
  // The body has a cursor that is empty but present, and no reason for emptiness. YAML keeps the
  // two apart: nextcursor is a quoted empty string, emptyreason is null. The missing description
  // inside the item is null as well.
  EXPECT_EQ(reencodeYaml<ProjectList>(R"({"items":[{"created_at":"2024-05-01T10:00:00Z","domain_id":")" + kPlatformB +
                                      R"(","id":")" + kPlatformA + R"(","name":"P","slug":"p","sub_range_cidr":"10.64.1.0/24",)"
                                      R"("updated_at":"2024-05-01T10:00:00Z"}],"next_cursor":""})"),
            R"(emptyreason: null
items:
  - createdat: 2024-05-01T10:00:00Z
    description: null
    domainid: 11111111-2222-4333-8444-555555555555
    id: 6f1c2b9e-3d4a-4c5b-8e7f-0a1b2c3d4e5f
    name: P
    slug: p
    subrangecidr: 10.64.1.0/24
    updatedat: 2024-05-01T10:00:00Z
nextcursor: ""
)");
}

// A rule with its four required texts and no ports. The cases below copy it and add what they
// test, so setting another field here would change several expected texts.
PolicyRule rule() {
  PolicyRule r;
  r.Action = PolicyAction("allow");
  r.DestinationCidr = "10.0.0.0/8";
  r.Protocol = PolicyProtocol("tcp");
  r.SourceCidr = "0.0.0.0/0";
  return r;
}

TEST(PolicyRecords, ByPresence) {
  // The members of rule() without the braces, which the case adds around them. The order is the
  // sorted key order of the output.
  const std::string four = R"("action":"allow","destination_cidr":"10.0.0.0/8","protocol":"tcp","source_cidr":"0.0.0.0/0")";
  expectCases({
      {"rule without ports", [] { return json(rule()); }, "{" + four + "}"},
      {"rule with a zero port range", [] {
         PolicyRule r = rule();
         // A held range of zeros is written as from 0 to 0. It must differ from the rule without
         // ports, which has no ports key at all.
         r.Ports = PolicyPortRange{};
         return json(r);
       },
       R"({"action":"allow","destination_cidr":"10.0.0.0/8","ports":{"from":0,"to":0},"protocol":"tcp","source_cidr":"0.0.0.0/0"})"},
      {"update naming the expected revision", [] {
         PolicyUpdateRequest u;
         // Only the expected revision is set, so the rules key is missing: the update says nothing
         // about rules.
         u.ExpectedRevisionId = uuidOf(kPlatformA);
         return json(u);
       },
       R"({"expected_revision_id":")" + kPlatformA + R"("})"},
      {"update with empty rules", [] {
         PolicyUpdateRequest u;
         u.ExpectedRevisionId = uuidOf(kPlatformA);
         // An empty list is held, so "rules":[] is sent. Dropping it would make this update the
         // same as the one before it.
         u.Rules = std::vector<PolicyRule>{};
         return json(u);
       },
       R"({"expected_revision_id":")" + kPlatformA + R"(","rules":[]})"},
      {"dry run never set", [] { return json(PolicyDryRunRequest{}); },
       R"({"rules":null,"selector":{"destination":"","source":""}})"},
      {"create never set", [] { return json(PolicyCreateRequest{}); },
       R"({"rules":null,"selector":{"destination":"","source":""},"slug":""})"},
  });
  // The lists of a diff are required, so a missing one is written as null and an empty one as [].
  // In the last case the first node id is valid and the second is not, and that one bad element
  // makes the whole body fail with the UUID error.
  expectDecoded({
      {"diff with three empty lists", reencode<PolicyDiff>, R"({"removed":[],"modified":[],"added":[]})",
       R"({"added":[],"modified":[],"removed":[]})"},
      {"diff without its lists", reencode<PolicyDiff>, "{}", R"({"added":null,"modified":null,"removed":null})"},
      {"modified pair: after before before", reencode<PolicyDiffPair>, R"({"before":{"action":"deny"},"after":{}})",
       R"({"after":{"action":"","destination_cidr":"","protocol":"","source_cidr":""},)"
       R"("before":{"action":"deny","destination_cidr":"","protocol":"","source_cidr":""}})"},
      {"dry-run result with a node id that is no UUID", reencode<PolicyDryRunResponse>,
       R"({"matched_node_ids":[")" + kPlatformA + R"(","abc"]})", "error: " + testkit::uuidFault("abc")},
  });
  // Ports are whole numbers: 1.5 is refused, not rounded.
  EXPECT_TRUE(fails(reencode<PolicyDryRunRequest>(R"({"rules":[{"ports":{"from":1.5,"to":2}}]})")));
  // No conversion from text takes place: "22" in quotes fails even though the digits would make a
  // valid number.
  EXPECT_TRUE(fails(reencode<PolicyDryRunRequest>(R"({"rules":[{"ports":{"from":"22","to":22}}]})")));
  // The document admits null rules: never set, they are written as null.
  EXPECT_EQ(yaml(PolicyDryRunRequest{}), R"(rules: null
selector:
  destination: ""
  source: ""
)");
  // With rules held, the list is written out entry by entry, and the unset ports of the rule show
  // as null, where the JSON of the same rule has no such key.
  PolicyDryRunRequest run;
  run.Rules = std::vector<PolicyRule>{rule()};
  EXPECT_EQ(yaml(run), R"(rules:
  - action: allow
    destinationcidr: 10.0.0.0/8
    ports: null
    protocol: tcp
    sourcecidr: 0.0.0.0/0
selector:
  destination: ""
  source: ""
)");
}

TEST(ExecutionRecords, ByPresence) {
  expectCases({
      {"dispatch to one Node", [] {
         // Names its goal by node id alone, so neither a selector nor a type or timeout appears in
         // the body.
         DispatchExecutionRequest d;
         d.Action = "restart";
         d.NodeId = uuidOf(kPlatformA);
         return json(d);
       },
       R"({"action":"restart","node_id":")" + kPlatformA + R"("})"},
      {"dispatch with a zero timeout and parameters", [] {
         DispatchExecutionRequest d;
         d.Action = "restart";
         d.Selector = "tier=web";
         // Parameters are free JSON, given as grace, then force and written as force, then grace.
         // The false value is kept like any other.
         d.Parameters = codec::JsonObject{{"grace", 30}, {"force", false}};
         // A held timeout of 0 is written, which keeps it distinct from the previous case, where
         // no timeout was given.
         d.TimeoutSeconds = 0;
         d.Type = ActionKindHook;
         return json(d);
       },
       R"({"action":"restart","parameters":{"force":false,"grace":30},"selector":"tier=web","timeout_seconds":0,"type":"hook"})"},
      {"token issue", [] { return json(BootstrapTokenIssueRequest{"dev", BootstrapTokenIssueRequestKindBridge, 5430}); },
       R"({"env_prefix":"dev","kind":"bridge","ttl_seconds":5430})"},
  });
  // Canonical text of a target that has no output reference. It serves as both input and
  // expectation, so the round trip must not add an output_ref key.
  const std::string target = R"({"created_at":"2024-05-01T10:00:00Z","node_id":")" + kPlatformA +
                             R"(","status":"running","updated_at":"2024-05-01T10:00:00Z"})";
  // Likewise canonical, without a checksum. Here an absent checksum leaves no key, whereas the
  // heartbeat request above writes null for its own.
  const std::string row = R"({"binary_version":"1.0","domain_id":")" + kPlatformB + R"(","node_id":")" + kPlatformA +
                          R"(","reported_at":"2024-05-01T10:00:00Z","status":"drift"})";
  // The text %%% fails at its very first character, hence byte 0. The fault lies two levels deep
  // in the target, yet the result is the error alone and no partly filled record.
  expectDecoded({
      {"target without output", reencode<ExecutionTarget>, target, target},
      {"output reference with bytes that are no base64", reencode<ExecutionTarget>,
       R"({"output_ref":{"kind":"inline","inline_bytes":"%%%"}})", "error: illegal base64 data at input byte 0"},
      {"capability row without checksum", reencode<CapabilityRow>, row, row},
      {"capability row with checksum", reencode<CapabilityRow>, R"({"binary_checksum":"q83v","binary_version":"1.0"})",
       R"({"binary_checksum":"q83v","binary_version":"1.0","domain_id":")" + kPlatformNil + R"(","node_id":")" + kPlatformNil +
           R"(","reported_at":"0001-01-01T00:00:00Z","status":""})"},
  });
  // YAML writes bytes as a sequence of numbers, not as base64: AAE= holds the bytes 0 and 1 and
  // becomes a list of two entries. The status of the execution stays empty although its target has
  // succeeded, since nothing is worked out from the targets.
  EXPECT_EQ(reencodeYaml<Execution>(R"({"action":"restart","targets":[{"node_id":")" + kPlatformA +
                                    R"(","output_ref":{"kind":"inline","inline_bytes":"AAE="},"status":"succeeded"}]})"),
            R"(action: restart
createdat: 0001-01-01T00:00:00Z
domainid: 00000000-0000-0000-0000-000000000000
id: 00000000-0000-0000-0000-000000000000
projectid: 00000000-0000-0000-0000-000000000000
status: ""
targets:
  - createdat: 0001-01-01T00:00:00Z
    nodeid: 6f1c2b9e-3d4a-4c5b-8e7f-0a1b2c3d4e5f
    outputref:
      bucket: null
      inlinebytes:
        - 0
        - 1
      key: null
      kind: inline
      sha256: null
    status: succeeded
    updatedat: 0001-01-01T00:00:00Z
type: ""
updatedat: 0001-01-01T00:00:00Z
)");
}

TEST(BackupRecords, ReadBack) {
  // One catalog entry with its keys already sorted, so it can stand unchanged on both sides of the
  // first case. The empty notes are kept.
  const std::string entry = R"({"cadence":"hourly","method":"pg_dump","notes":"","priority":"P9","restore_step":2,)"
                            R"("retention":"30d","store":"postgres"})";
  // Lists are never sorted, only object keys are: the step with order 2 remains ahead of the step
  // with order 1. Missing exclusions and targets are written as null in JSON.
  expectDecoded({
      {"catalog without exclusions and targets", reencode<BackupCatalog>, R"({"entries":[)" + entry + "]}",
       R"({"entries":[)" + entry + R"(],"exclusions":null,"targets":null})"},
      {"plan out of order stays as received", reencode<RestorePlan>,
       R"({"sequence":[{"order":2,"name":"b"},{"order":1,"name":"a"}]})",
       R"({"sequence":[{"action":"","name":"b","order":2,"verify":""},{"action":"","name":"a","order":1,"verify":""}]})"},
  });
  // The order of a step is a whole number, so a fraction fails the body.
  EXPECT_TRUE(fails(reencode<RestorePlan>(R"({"sequence":[{"order":1.5}]})")));
  // 1e2 equals 100, but an integer field accepts plain digits only, so the exponent form is
  // refused as well.
  EXPECT_TRUE(fails(reencode<RestorePlan>(R"({"sequence":[{"order":1e2}]})")));
  // This is 2^63, one more than a signed 64-bit integer can hold. Reading must fail and not wrap
  // round to a negative order.
  EXPECT_TRUE(fails(reencode<RestorePlan>(R"({"sequence":[{"order":9223372036854775808}]})")));
  // The same catalog in YAML has [] for the missing exclusions and targets, where the JSON above
  // has null.
  EXPECT_EQ(reencodeYaml<BackupCatalog>(R"({"entries":[)" + entry + "]}"), R"(entries:
  - cadence: hourly
    method: pg_dump
    notes: ""
    priority: P9
    restorestep: 2
    retention: 30d
    store: postgres
exclusions: []
targets: []
)");
}

TEST(ResourceRecords, ByPresence) {
  expectCases({
      {"adopted without a reference", [] {
         // No external reference is set, and the record is still written: the key is simply left
         // out, with no check that an adopted resource names one.
         ResourceCreateRequest r;
         r.Kind = "vm";
         r.Origin = ResourceOriginAdopted;
         return json(r);
       },
       R"({"kind":"vm","origin":"adopted"})"},
      {"kind never set", [] { return json(ResourceCreateRequest{}); }, R"({"kind":"","origin":""})"},
      {"provisioned with empty parameters", [] {
         ResourceCreateRequest r;
         r.BlueprintVersionId = uuidOf(kPlatformA);
         r.CloudCredentialId = uuidOf(kPlatformB);
         r.Kind = "vm";
         r.Origin = ResourceOriginProvisioned;
         // An empty object is held, so "parameters":{} is written. The adopted case above never
         // sets it and has no such key.
         r.Parameters = codec::JsonObject{};
         return json(r);
       },
       R"({"blueprint_version_id":")" + kPlatformA + R"(","cloud_credential_id":")" + kPlatformB +
           R"(","kind":"vm","origin":"provisioned","parameters":{}})"},
  });
  // Numbers inside free parameters are doubles, so 2^53+1 comes back as 2^53. A phase outside the
  // known set is passed on unchanged rather than refused, and an external_ref received as an empty
  // string is kept, while a missing one leaves no key.
  expectDecoded({
      {"parameters beyond 2^53", reencode<ResourceCreateRequest>, R"({"parameters":{"n":9007199254740993}})",
       R"({"kind":"","origin":"","parameters":{"n":9007199254740992}})"},
      {"resource without provisioning", reencode<ResourceResponse>, R"({"kind":"vm","origin":"adopted","external_ref":""})",
       R"({"created_at":"0001-01-01T00:00:00Z","domain_id":")" + kPlatformNil + R"(","external_ref":"","id":")" + kPlatformNil +
           R"(","kind":"vm","origin":"adopted","project_id":")" + kPlatformNil + R"(","updated_at":"0001-01-01T00:00:00Z"})"},
      {"resource in a phase outside the set", reencode<ResourceResponse>,
       R"({"provisioning":{"phase":"Melting","provisioned_resource_id":")" + kPlatformA + R"("}})",
       R"({"created_at":"0001-01-01T00:00:00Z","domain_id":")" + kPlatformNil + R"(","id":")" + kPlatformNil +
           R"(","kind":"","origin":"","project_id":")" + kPlatformNil + R"(","provisioning":{"phase":"Melting","provisioned_resource_id":")" +
           kPlatformA + R"("},"updated_at":"0001-01-01T00:00:00Z"})"},
      {"page with empty items", reencode<ResourceList>, R"({"items":[]})", R"({"items":[]})"},
      {"page without items", reencode<ResourceList>, R"({"next_cursor":"c"})", R"({"items":null,"next_cursor":"c"})"},
  });
  // Shows the provisioning part nested in YAML. The reference that the body does not mention is
  // null here, though JSON would leave it out.
  EXPECT_EQ(reencodeYaml<ResourceResponse>(R"({"kind":"vm","origin":"provisioned","provisioning":{"phase":"Ready",)"
                                           R"("provisioned_resource_id":")" + kPlatformA + R"("}})"),
            R"(createdat: 0001-01-01T00:00:00Z
domainid: 00000000-0000-0000-0000-000000000000
externalref: null
id: 00000000-0000-0000-0000-000000000000
kind: vm
origin: provisioned
projectid: 00000000-0000-0000-0000-000000000000
provisioning:
  phase: Ready
  provisionedresourceid: 6f1c2b9e-3d4a-4c5b-8e7f-0a1b2c3d4e5f
updatedat: 0001-01-01T00:00:00Z
)");
  // A number no double holds fails the whole body.
  EXPECT_TRUE(fails(reencode<ResourceCreateRequest>(R"({"parameters":{"m":[1e400]}})")));
}

// A session request with exactly one target part set, the TCP one. It is used for both JSON and
// YAML, which treat the unset parts differently.
IssueSessionRequest tcpSession() {
  IssueSessionRequest s;
  s.Kind = SessionKind("tcp");
  s.RequestedTtlSeconds = 600;
  s.ResourceId = uuidOf(kPlatformA);
  // Filled by position, host first and port second.
  s.Target.Tcp = SessionTargetTCP{"db.internal", 5432};
  return s;
}

TEST(SessionRecords, ByPresence) {
  expectCases({
      {"ssh without a lifetime", [] {
         IssueSessionRequest s;
         s.Kind = SessionKind("ssh");
         s.ResourceId = uuidOf(kPlatformA);
         // The first member is optional and passed as unset, so the ssh target is written with its
         // user alone.
         s.Target.Ssh = SessionTargetSSH{std::nullopt, "root"};
         return json(s);
       },
       R"({"kind":"ssh","resource_id":")" + kPlatformA + R"(","target":{"ssh":{"user":"root"}}})"},
      {"tcp with a lifetime", [] { return json(tcpSession()); },
       R"({"kind":"tcp","requested_ttl_seconds":600,"resource_id":")" + kPlatformA +
           R"(","target":{"tcp":{"host":"db.internal","port":5432}}})"},
      {"never set: the target is an empty object", [] { return json(IssueSessionRequest{}); },
       R"({"kind":"","resource_id":")" + kPlatformNil + R"(","target":{}})"},
      {"k8s with an empty group list and a negative lifetime", [] {
         IssueSessionRequest s;
         s.Kind = SessionKind("k8s");
         // Writing does not check the range: a negative lifetime goes out as -5.
         s.RequestedTtlSeconds = -5;
         // The group list is held but empty and so is written as [], unlike the unset member of
         // the ssh target above.
         s.Target.K8s = SessionTargetK8s{std::vector<std::string>{}, "dev"};
         return json(s);
       },
       R"({"kind":"k8s","requested_ttl_seconds":-5,"resource_id":")" + kPlatformNil +
           R"(","target":{"k8s":{"impersonate_groups":[],"user":"dev"}}})"},
      {"revoke", [] { return json(RevokeSessionRequest{RevokeReason("admin")}); }, R"({"revoke_reason":"admin"})"},
  });
  // The JSON form of this request has only the tcp part under target. YAML also lists k8s and ssh
  // as null, and the unset idempotency key too.
  EXPECT_EQ(yaml(tcpSession()), R"(idempotencykey: null
kind: tcp
requestedttlseconds: 600
resourceid: 6f1c2b9e-3d4a-4c5b-8e7f-0a1b2c3d4e5f
target:
  k8s: null
  ssh: null
  tcp:
    host: db.internal
    port: 5432
)");
  // Canonical text of a session that is nested in a larger body below. It has to keep sorted keys
  // and leave out the optional parts, because the same string is spliced into the input and the
  // expected output. The status is returned as received.
  const std::string session = R"({"domain_id":")" + kPlatformB + R"(","expires_at":"2024-05-01T11:00:00Z","id":")" + kPlatformA +
                              R"(","identity_id":")" + kPlatformB + R"(","issued_at":"2024-05-01T10:00:00Z","kind":"ssh",)"
                              R"("last_active_at":"2024-05-01T10:00:00Z","project_id":")" + kPlatformB + R"(","resource_id":")" +
                              kPlatformA + R"(","status":"zombie","target":{"ssh":{"user":"root"}}})";
  // The expiry appears both in the outer record and in the session, and the two are carried
  // separately. The absent listener, revocation and idle limit must not turn up as null.
  expectDecoded({
      {"issued session without listener, revocation and idle limit", reencode<IssuedSession>,
       R"({"expires_at":"2024-05-01T11:00:00Z","session":)" + session + R"(,"session_id":")" + kPlatformA + R"(","token":"t"})",
       R"({"expires_at":"2024-05-01T11:00:00Z","session":)" + session + R"(,"session_id":")" + kPlatformA + R"(","token":"t"})"},
  });
}

TEST(BridgeRecords, ByPresence) {
  expectCases({
      {"relay with only its port", [] {
         BridgeRelayConfigureRequest r;
         // Only the port is set, yet enabled is written as false: it is a plain required flag, not
         // an optional one.
         r.ListenPort = 51820;
         return json(r);
       },
       R"({"enabled":false,"listen_port":51820})"},
      {"ingress without an ACME account", [] {
         // The ACME account is optional and not set, so the body holds just the four fields
         // assigned here.
         BridgeIngressRuleCreateRequest r;
         r.Slug = "edge-1";
         r.SniHost = "app.example";
         r.TargetNodeId = uuidOf(kPlatformA);
         r.TargetPort = 8443;
         return json(r);
       },
       R"({"slug":"edge-1","sni_host":"app.example","target_node_id":")" + kPlatformA + R"(","target_port":8443})"},
      {"ingress update", [] {
         // The update record has no slug in its output, unlike the create record, so the same
         // three target fields give a shorter body.
         BridgeIngressRuleUpdateRequest r;
         r.SniHost = "app.example";
         r.TargetNodeId = uuidOf(kPlatformA);
         r.TargetPort = 8443;
         return json(r);
       },
       R"({"sni_host":"app.example","target_node_id":")" + kPlatformA + R"(","target_port":8443})"},
      {"tunnel never set", [] { return json(BridgeSiteToSiteTunnelCreateRequest{}); },
       R"({"allowed_subnets":null,"auth_secret_ref":"","kind":"","remote_host":"","remote_port":0,"routing_policy":"","slug":""})"},
      {"tunnel update with empty subnets", [] {
         BridgeSiteToSiteTunnelUpdateRequest r;
         // The subnets are required in both tunnel records. Never set they are null, as in the
         // case above, and an empty list held here gives [].
         r.AllowedSubnets = std::vector<std::string>{};
         r.RoutingPolicy = BridgeSiteToSiteTunnelRoutingPolicyEgressOnly;
         return json(r);
       },
       R"({"allowed_subnets":[],"auth_secret_ref":"","kind":"","remote_host":"","remote_port":0,"routing_policy":"egress_only"})"},
      {"provider never set", [] { return json(BridgeUserAccessProviderCreateRequest{}); },
       R"({"auth_secret_ref":"","interface_name":"","kind":"","listen_port":0,"max_peers":0,"routing_policy":null,"slug":""})"},
      {"provider update with an empty policy", [] {
         BridgeUserAccessProviderUpdateRequest r;
         // An empty policy object is written as {}, whereas a provider whose policy was never set
         // writes null.
         r.RoutingPolicy = codec::JsonObject{};
         return json(r);
       },
       R"({"auth_secret_ref":"","interface_name":"","kind":"","listen_port":0,"max_peers":0,"routing_policy":{}})"},
  });
  // Keys are sorted at every depth of the policy: allow before routes, a before z, cidr before
  // via. The list of routes keeps its order, and {} and [] stay distinct. A kind that is not known
  // is passed through as text. The three list records again keep [] and null apart, with a missing
  // list read as null.
  expectDecoded({
      {"provider with a nested policy and an unknown kind", reencode<BridgeUserAccessProviderResponse>,
       R"({"kind":"zerotier","routing_policy":{"routes":[{"via":"wg0","cidr":"10.0.0.0/8"},[]],"allow":{"z":[],"a":{}}}})",
       R"({"auth_secret_ref":"","created_at":"0001-01-01T00:00:00Z","id":")" + kPlatformNil +
           R"(","interface_name":"","kind":"zerotier","listen_port":0,"max_peers":0,)"
           R"("routing_policy":{"allow":{"a":{},"z":[]},"routes":[{"cidr":"10.0.0.0/8","via":"wg0"},[]]},"slug":"",)"
           R"("updated_at":"0001-01-01T00:00:00Z"})"},
      {"empty rule list", reencode<BridgeIngressRuleList>, R"({"rules":[]})", R"({"rules":[]})"},
      {"null provider list", reencode<BridgeUserAccessProviderList>, R"({"providers":null})", R"({"providers":null})"},
      {"missing tunnel list", reencode<BridgeSiteToSiteTunnelList>, "{}", R"({"tunnels":null})"},
  });
  // The same policy in YAML: empty containers are written inline as {} and [], also when an empty
  // list is itself a list entry. Written as nothing they would read back as null.
  EXPECT_EQ(reencodeYaml<BridgeUserAccessProviderResponse>(
                R"({"kind":"zerotier","routing_policy":{"routes":[{"via":"wg0","cidr":"10.0.0.0/8"},[]],"allow":{"z":[],"a":{}}}})"),
            R"(authsecretref: ""
createdat: 0001-01-01T00:00:00Z
id: 00000000-0000-0000-0000-000000000000
interfacename: ""
kind: zerotier
listenport: 0
maxpeers: 0
routingpolicy:
  allow:
    a: {}
    z: []
  routes:
    - cidr: 10.0.0.0/8
      via: wg0
    - []
slug: ""
updatedat: 0001-01-01T00:00:00Z
)");
}

// Secret versions are signed 32-bit numbers. A negative one is accepted, and 2147483647, the
// largest, comes back unchanged.
TEST(SecretRecords, ByPresence) {
  expectDecoded({
      {"negative version", reencode<ProjectSecretList>, R"({"items":[{"name":"db","current_version":-1}]})",
       R"({"items":[{"current_version":-1,"name":"db"}]})"},
      {"empty page", reencode<ProjectSecretList>, R"({"items":[]})", R"({"items":[]})"},
      {"largest 32-bit version", reencode<ProjectSecretRef>, R"({"current_version":2147483647})",
       R"({"current_version":2147483647,"name":""})"},
  });
  // One above the upper limit, 2^31. The body must fail, since storing the number in 32 bits would
  // turn it into a negative version.
  EXPECT_TRUE(fails(reencode<ProjectSecretList>(R"({"items":[{"current_version":2147483648}]})")));
  // One below the lower limit of -2147483648, so the range is checked at both ends.
  EXPECT_TRUE(fails(reencode<ProjectSecretList>(R"({"items":[{"current_version":-2147483649}]})")));
  // The missing cursor is null in YAML, while the JSON of the same page has only its items.
  EXPECT_EQ(reencodeYaml<ProjectSecretList>(R"({"items":[{"name":"db","current_version":-1}]})"), R"(items:
  - currentversion: -1
    name: db
nextcursor: null
)");
  // The required fields of a registration are written even when untouched: empty strings for the
  // texts and the nil id for the project. The requested resource is optional and appears only in
  // the second case.
  expectCases({
      {"registration never set", [] { return json(RegisterRequest{}); },
       R"({"bootstrap_token":"","nonce":"","project_id":")" + kPlatformNil + R"(","public_key":"","resource_id":""})"},
      {"registration with a requested resource", [] {
         RegisterRequest r;
         r.BootstrapToken = "bt";
         // Held as an empty string and therefore written, next to the required resource_id, which
         // has its own value. The two names are alike, so giving them different contents shows
         // that neither is written in place of the other.
         r.RequestedResourceId = "";
         r.ResourceId = "urn:r";
         return json(r);
       },
       R"({"bootstrap_token":"bt","nonce":"","project_id":")" + kPlatformNil +
           R"(","public_key":"","requested_resource_id":"","resource_id":"urn:r"})"},
  });
}

}  // namespace
}  // namespace ondrik::client::testing
