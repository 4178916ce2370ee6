// The data model of the admin, approval, ReBAC, blueprint, cloud, Domain,
// audit and observability areas: the records with their own tricky shapes
// (presence, three-state keys, free-form and single-precision values,
// nested records), written byte for byte in JSON and YAML, and received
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

// Runs tables of cases against the client's records. A request case pairs a builder with the text
// expected from json; a response case pairs a received body with the text expected after a decode
// and a rewrite through reencode, or with an error text. Exact text is compared, so key order,
// escapes, number form and the choice between an omitted key, null and an empty value are all
// under test. YAML follows its own rules: field names appear in lower case without underscores,
// and unset optional fields show as null. The shared bodies are built from the two ids below,
// which must stay defined first.
const std::string kTenancyA = "6f1c2b9e-3d4a-4c5b-8e7f-0a1b2c3d4e5f";
// Digits only, so letter case cannot show in this id; the first id has hex letters and is the one
// given in upper case in the group page case. This one is given in braces there, and both must
// come back as the plain lower-case form held here.
const std::string kTenancyB = "11111111-2222-4333-8444-555555555555";

// Fills the four keys that are written in either group case and leaves IdpBindingId and
// IdpClaimValue unset. The JSON case relies on that to see both keys omitted, and the YAML case to
// see both as null, so setting either one here changes three expectations.
GroupRequest manualGroup() {
  GroupRequest g;
  g.DisplayName = "Ops";
  g.DomainId = uuidOf(kTenancyB);
  g.Slug = "ops";
  g.Source = GroupRequestSourceManual;
  return g;
}

IdPBindingRequest binding() {
  IdPBindingRequest b;
  // Given in flag order; written sorted.
  b.ClaimMappings = std::map<std::string, std::string>{{"groups", "grp"}, {"email", "mail"}};
  b.ClientId = "cli";
  b.ClientSecretRef = "vault:kv/idp#secret";
  b.DiscoveryUrl = "https://idp.example/.well-known/openid-configuration?a=1&b=2";
  b.DomainId = uuidOf(kTenancyB);
  b.Issuer = "https://idp.example/";
  b.JitPolicy = IdPBindingRequestJitPolicyAllow;
  // Assigning an empty vector makes the field present. Without this line the key would vanish from
  // the JSON text and turn to null in the YAML text.
  b.RequiredAmr = std::vector<std::string>{};
  return b;
}

// Each row is a label, a lambda that builds and writes a record, and the exact text expected. A
// patch must write just the keys that were assigned, since an omitted key and an empty value are
// different requests; hence the default patch gives {} and not a list of empty fields.
TEST(AdminRecords, RequestsByPresence) {
  expectCases({
      {"group without IdP fields", [] { return json(manualGroup()); },
       R"({"display_name":"Ops","domain_id":")" + kTenancyB + R"(","slug":"ops","source":"manual"})"},
      {"group with an empty claim value",
       [] {
         GroupRequest g = manualGroup();
         g.IdpBindingId = uuidOf(kTenancyA);
         // An empty string that was assigned counts as present, so idp_claim_value is written as
         // "". Presence decides, not emptiness; the manual group, which never assigns it, has no
         // such key.
         g.IdpClaimValue = "";
         g.Source = GroupRequestSourceIdp;
         return json(g);
       },
       R"({"display_name":"Ops","domain_id":")" + kTenancyB + R"(","idp_binding_id":")" + kTenancyA +
           R"(","idp_claim_value":"","slug":"ops","source":"idp"})"},
      {"binding with sorted claim mappings and an empty AMR list", [] { return json(binding()); },
       R"({"claim_mappings":{"email":"mail","groups":"grp"},"client_id":"cli","client_secret_ref":"vault:kv/idp#secret",)"
       R"("discovery_url":"https://idp.example/.well-known/openid-configuration?a=1\u0026b=2","domain_id":")" +
           kTenancyB + R"(","issuer":"https://idp.example/","jit_policy":"allow","required_amr":[]})"},
      {"empty patch", [] { return json(IdPBindingPatchRequest{}); }, "{}"},
      {"patch clearing ACR with an empty list",
       [] {
         IdPBindingPatchRequest p;
         p.RequiredAcr = std::vector<std::string>{};
         return json(p);
       },
       R"({"required_acr":[]})"},
      {"patch with a null ACR and AMR values",
       [] {
         IdPBindingPatchRequest p;
         // RequiredAcr can hold an explicit null besides a list. Across the patch cases it takes
         // each of its forms: untouched gives no key, an empty vector gives [], and this gives
         // null.
         p.RequiredAcr = codec::Nullable<std::vector<std::string>>::null();
         p.RequiredAmr = std::vector<std::string>{"mfa", "pwd"};
         return json(p);
       },
       R"({"required_acr":null,"required_amr":["mfa","pwd"]})"},
      {"patch with empty mappings and a policy",
       [] {
         IdPBindingPatchRequest p;
         p.ClaimMappings = std::map<std::string, std::string>{};
         p.JitPolicy = IdPBindingPatchRequestJitPolicyDeny;
         return json(p);
       },
       R"({"claim_mappings":{},"jit_policy":"deny"})"},
  });
}

// The expected text is a raw string, so its line breaks and indentation are part of the
// comparison: the first key must follow the opening parenthesis directly, and the closing one must
// stand at the start of its own line to keep the final newline. Re-indenting the block breaks the
// test.
TEST(AdminRecords, Yaml) {
  EXPECT_EQ(yaml(manualGroup()), R"(displayname: Ops
domainid: 11111111-2222-4333-8444-555555555555
idpbindingid: null
idpclaimvalue: null
slug: ops
source: manual
)");
  EXPECT_EQ(yaml(binding()), R"(claimmappings:
  email: mail
  groups: grp
clientid: cli
clientsecretref: vault:kv/idp#secret
discoveryurl: https://idp.example/.well-known/openid-configuration?a=1&b=2
domainid: 11111111-2222-4333-8444-555555555555
issuer: https://idp.example/
jitpolicy: allow
requiredacr: null
requiredamr: []
)");
}

// The first body shows what reading tolerates: Items, ID and Source match their keys despite the
// letter case, and extra and unknown are dropped. Times are normalised without being shifted:
// .500000000Z becomes .5Z, but the +02:00 offset is kept and not converted to UTC. A list that
// never arrived is written as null, while a received [] stays [].
TEST(AdminRecords, ResponsesReadBack) {
  expectDecoded({
      {"group page in other letter case, extra keys, no cursor", reencode<GroupListResponse>,
       R"({"Items":[{"ID":"6F1C2B9E-3D4A-4C5B-8E7F-0A1B2C3D4E5F","slug":"ops","Source":"idp","extra":{"x":[1]},)"
       R"("created_at":"2024-05-01T10:00:00.500000000Z","display_name":"Ops",)"
       R"("domain_id":"{11111111-2222-4333-8444-555555555555}","updated_at":"2024-05-01T12:00:00+02:00"}],"unknown":true})",
       R"({"items":[{"created_at":"2024-05-01T10:00:00.5Z","display_name":"Ops","domain_id":")" + kTenancyB + R"(","id":")" +
           kTenancyA + R"(","slug":"ops","source":"idp","updated_at":"2024-05-01T12:00:00+02:00"}]})"},
      {"member list without items", reencode<GroupMembershipListResponse>, "{}", R"({"items":null})"},
      {"member list with empty items", reencode<GroupMembershipListResponse>, R"({"items":[]})", R"({"items":[]})"},
      {"binding with a null optional list and a status no request can set", reencode<IdPBindingResponse>,
       R"({"client_id":"c","client_secret_ref":"r","created_at":"2024-05-01T10:00:00Z","discovery_url":"d",)"
       R"("domain_id":")" + kTenancyB + R"(","id":")" + kTenancyA + R"(","issuer":"i","jit_policy":"deny","required_acr":null,)"
       R"("required_amr":["pwd"],"status":"degraded","updated_at":"2024-05-01T10:00:00Z"})",
       R"({"client_id":"c","client_secret_ref":"r","created_at":"2024-05-01T10:00:00Z","discovery_url":"d",)"
       R"("domain_id":")" + kTenancyB + R"(","id":")" + kTenancyA + R"(","issuer":"i","jit_policy":"deny",)"
       R"("required_amr":["pwd"],"status":"degraded","updated_at":"2024-05-01T10:00:00Z"})"},
      // The binding list is a bare array.
      {"binding list as an array", reencode<std::vector<IdPBindingResponse>>, "[]", "[]"},
  });
  // The counterpart of the bare array case: group pages wrap their rows in an object with items,
  // the binding list does not, so such an object must fail to decode instead of yielding an empty
  // list.
  std::vector<IdPBindingResponse> list;
  EXPECT_FALSE(codec::decodeJson(R"({"items":[]})", list).has_value());
}

// Used by both the JSON and the YAML test. It is built at start-up from the two ids, and within
// one source file such strings are initialised in order of definition, so it has to stay below
// them. Keys inside caveat_context and payload are deliberately out of order (zone before env, z
// before a), which lets the expected texts show that objects are sorted while the array ["b","a"]
// keeps its order.
const std::string kApprovalBody =
    R"({"action_kind":"domain.delete","caveat_context":{"zone":["b","a"],"env":[]},"created_at":"2024-05-01T10:00:00Z",)"
    R"("domain_id":")" + kTenancyB + R"(","expires_at":"2024-05-02T10:00:00Z","id":")" + kTenancyA +
    R"(","payload":{"z":1.0,"a":{"y":[1,2.50,"x",true],"b":null},"big":12345678901234567890},)"
    R"("proposer_subject":"user:alice","state":"proposed","target_resource":"domain/x"})";

// The large payload integer lies beyond 2^53, where a double cannot hold each integer. The writer
// prints the shortest digits that read back to the same double, 12345678901234567, and fills up
// with zeros to 12345678901234567000. The architectures list has no value in the body and is
// written as null, whereas the missing times are left out.
TEST(ApprovalRecords, ReadBackAndWritten) {
  expectDecoded({
      // Undecided: the three decision keys stay unset. The payload's numbers
      // are doubles: 1.0 comes back as 1, the 20-digit integer rounded.
      {"proposed approval with a free-form payload", reencode<Approval>, kApprovalBody,
       R"({"action_kind":"domain.delete","caveat_context":{"env":[],"zone":["b","a"]},"created_at":"2024-05-01T10:00:00Z",)"
       R"("domain_id":")" + kTenancyB + R"(","expires_at":"2024-05-02T10:00:00Z","id":")" + kTenancyA +
           R"(","payload":{"a":{"b":null,"y":[1,2.5,"x",true]},"big":12345678901234567000,"z":1},)"
           R"("proposer_subject":"user:alice","state":"proposed","target_resource":"domain/x"})"},
      {"page with an empty cursor", reencode<ApprovalList>, R"({"items":[],"next_cursor":""})",
       R"({"items":[],"next_cursor":""})"},
      {"artifact without times and architectures", reencode<NodruneArtifactRef>,
       R"({"support_status":"withdrawn","verdict":"unverified","version":"1.2.3"})",
       R"({"architectures":null,"support_status":"withdrawn","verdict":"unverified","version":"1.2.3"})"},
  });
  EXPECT_EQ(json(BreakGlassRequest{}), R"({"reason":""})");
  // The writer's escapes: HTML characters, the line separator, a control
  // character and a byte that is not UTF-8.
  EXPECT_EQ(json(RejectApprovalRequest{"a<b>&\xe2\x80\xa8\x01\t\xff"}),
            R"({"reason":"a\u003cb\u003e\u0026\u2028\u0001\t\ufffd"})");
}

// Record fields lose their underscores, but keys inside the free-form payload are data and keep
// their spelling. The key y is quoted because YAML 1.1 readers may take a bare y for a boolean.
// The big number switches to exponent form here, 1.2345678901234567e+19, although JSON writes the
// same double with plain digits.
TEST(ApprovalRecords, Yaml) {
  EXPECT_EQ(reencodeYaml<Approval>(kApprovalBody), R"(actionkind: domain.delete
caveatcontext:
  env: []
  zone:
    - b
    - a
createdat: 2024-05-01T10:00:00Z
decidedat: null
decidedbysubject: null
decisionreason: null
domainid: 11111111-2222-4333-8444-555555555555
expiresat: 2024-05-02T10:00:00Z
id: 6f1c2b9e-3d4a-4c5b-8e7f-0a1b2c3d4e5f
payload:
  a:
    b: null
    "y":
      - 1
      - 2.5
      - x
      - true
  big: 1.2345678901234567e+19
  z: 1
proposersubject: user:alice
state: proposed
targetresource: domain/x
)");
  // The same body gives "architectures":null in JSON but an empty list in YAML, so an unset list
  // cannot be told from an empty one in the YAML output.
  EXPECT_EQ(reencodeYaml<NodruneArtifactRef>(R"({"support_status":"withdrawn","verdict":"unverified","version":"1.2.3"})"),
            R"(architectures: []
createdat: null
supportstatus: withdrawn
updatedat: null
verdict: unverified
version: 1.2.3
)");
}

// Sets the three keys that are written in each check case and leaves CaveatContext untouched, so a
// test can start from the unset state and move to the one it needs.
RebacCheckRequest check() {
  RebacCheckRequest r;
  r.Relation = "viewer";
  r.Resource = "project:p1";
  r.Subject = "user:u1";
  return r;
}

TEST(RebacRecords, CaveatContextHasThreeStates) {
  // Holds the end of the object including its closing brace. This works because keys are written
  // sorted and caveat_context comes before relation, so a case only has to put its own beginning
  // in front: "{" alone for the unset state, or "{" with the caveat_context key and a comma.
  const std::string tail = R"("relation":"viewer","resource":"project:p1","subject":"user:u1"})";
  expectCases({
      {"unset: omitted", [] { return json(check()); }, "{" + tail},
      {"empty object", [] {
         RebacCheckRequest r = check();
         r.CaveatContext = codec::JsonObject{};
         return json(r);
       },
       R"({"caveat_context":{},)" + tail},
      {"null", [] {
         RebacCheckRequest r = check();
         // Assigns an explicit null, which is a state of its own: the key is written with null.
         // Leaving the field alone, as check() does, omits the key.
         r.CaveatContext = codec::Nullable<codec::JsonObject>::null();
         return json(r);
       },
       R"({"caveat_context":null,)" + tail},
      {"value, keys sorted", [] {
         RebacCheckRequest r = check();
         // Inserted as ip, hops, at and written as at, hops, ip. The nested object is sorted as
         // well, from z, a to a, z, and its null member is kept, since null inside a free-form
         // object is a value and not an absent key.
         r.CaveatContext = codec::JsonObject{{"ip", "10.0.0.1"}, {"hops", 3}, {"at", codec::JsonObject{{"z", true}, {"a", nullptr}}}};
         return json(r);
       },
       R"({"caveat_context":{"at":{"a":null,"z":true},"hops":3,"ip":"10.0.0.1"},)" + tail},
      {"tuple with a caveat name and no context", [] {
         RelationTupleCreateRequest t;
         t.CaveatName = "ip_allow";
         t.Relation = "reader";
         t.Resource = "project:p1";
         t.Subject = "user:u1";
         return json(t);
       },
       R"({"caveat_name":"ip_allow","relation":"reader","resource":"project:p1","subject":"user:u1"})"},
  });
  RebacCheckRequest r = check();
  r.CaveatContext = codec::JsonObject{{"ip", "10.0.0.1"}, {"hops", 3}};
  EXPECT_EQ(yaml(r), R"(caveatcontext:
  hops: 3
  ip: 10.0.0.1
relation: viewer
resource: project:p1
subject: user:u1
)");
}

// Decoding does not check decision against a list of known values, so "maybe" passes through
// unchanged. For items, a null and a missing key both end as null, and a received [] remains []; a
// caller can thus tell an empty result from no list, but not null from missing.
TEST(RebacRecords, ResponsesReadBack) {
  expectDecoded({
      {"check without reason and path, unknown decision", reencode<RebacCheckResponse>,
       R"({"correlation_id":"c1","decision":"maybe"})", R"({"correlation_id":"c1","decision":"maybe"})"},
      {"lookup with empty items", reencode<RebacLookupResponse>, R"({"correlation_id":"c","items":[]})",
       R"({"correlation_id":"c","items":[]})"},
      {"lookup with null items", reencode<RebacLookupResponse>, R"({"correlation_id":"c","items":null})",
       R"({"correlation_id":"c","items":null})"},
      {"lookup without items", reencode<RebacLookupResponse>, R"({"correlation_id":"c"})",
       R"({"correlation_id":"c","items":null})"},
      {"tuple with a caveat name the record lacks", reencode<RelationTuple>,
       R"({"caveat_name":"x","created_at":"2024-05-01T10:00:00Z","id":")" + kTenancyA +
           R"(","relation":"r","resource":"p","subject":"s"})",
       R"({"created_at":"2024-05-01T10:00:00Z","id":")" + kTenancyA + R"(","relation":"r","resource":"p","subject":"s"})"},
  });
}

// Unlike the optional keys of a patch, the required objects and lists of this request are written
// even when never set, as null. Assigning an empty object or an empty list turns that null into {}
// or [].
TEST(BlueprintRecords, PublishRequest) {
  expectCases({
      {"never set: manifests and kinds null", [] { return json(BlueprintVersionCreateRequest{}); },
       R"({"composition":null,"injection_strategy":"","parameter_schema":null,"provider_kinds":null,"version":"","xrd":null})"},
      {"manifests sorted at every level, empty kinds", [] {
         BlueprintVersionCreateRequest v;
         // Sorting reaches down through nested objects: kind comes before spec, and a before b
         // within spec. The array [2,"x"] holds mixed types and keeps its order.
         v.Composition = codec::JsonObject{{"spec", codec::JsonObject{{"b", 1}, {"a", codec::JsonArray{2, "x"}}}},
                                           {"kind", "Composition"}};
         v.InjectionStrategy = "helm-values";
         v.ParameterSchema = codec::JsonObject{{"parameters", codec::JsonArray{}}};
         v.ProviderKinds = std::vector<std::string>{};
         v.Version = "v1";
         v.Xrd = codec::JsonObject{};
         return json(v);
       },
       R"({"composition":{"kind":"Composition","spec":{"a":[2,"x"],"b":1}},"injection_strategy":"helm-values",)"
       R"("parameter_schema":{"parameters":[]},"provider_kinds":[],"version":"v1","xrd":{}})"},
  });
}

TEST(BlueprintRecords, ResponsesReadBack) {
  const std::string head = R"({"created_at":"2024-05-01T10:00:00Z","display_name":"Web",)";
  // Left without a closing brace on purpose, because versions sorts after updated_at: a case can
  // either close the object at once or append versions first. In the first case the body ends with
  // "}" alone, yet the expected text gains "versions":null, as an absent list is written as null.
  const std::string tail = R"("slug":"web","status":"retired","updated_at":"2024-05-01T10:00:00Z")";
  // A default can be of several JSON types, so the parameter list walks through a number, a
  // string, a boolean, a null, none at all and an object. The null default and the missing one end
  // up the same, with no default key. The false default must survive, because it is a value and
  // not an absence.
  expectDecoded({
      {"blueprint without domain and versions", reencode<BlueprintResponse>,
       head + R"("id":")" + kTenancyA + R"(",)" + tail + "}",
       head + R"("id":")" + kTenancyA + R"(",)" + tail + R"(,"versions":null})"},
      {"blueprint with an upper-case braced domain", reencode<BlueprintResponse>,
       head + R"("domain_id":"{11111111-2222-4333-8444-555555555555}","id":")" + kTenancyA + R"(",)" + tail +
           R"(,"versions":[]})",
       head + R"("domain_id":")" + kTenancyB + R"(","id":")" + kTenancyA + R"(",)" + tail + R"(,"versions":[]})"},
      {"version with defaults of each kind and an unknown provider kind", reencode<BlueprintVersionResponse>,
       R"({"created_at":"2024-05-01T10:00:00Z","injection_strategy":"provider-secret","parameter_schema":[)"
       R"({"default":42,"name":"n","required":true,"type":"integer"},)"
       R"({"default":"x<y","name":"s","required":false,"type":"string"},)"
       R"({"default":false,"name":"b","required":false,"type":"boolean"},)"
       R"({"default":null,"name":"z","required":false,"type":"string"},)"
       R"({"name":"m","required":true,"type":"string"},)"
       R"({"default":{ "b": 1 ,"a" : [2] },"name":"o","required":false,"type":"object"}],)"
       R"("provider_kinds":["aws","azure"],"version":"v1"})",
       // The held text is compacted and HTML-escaped like any JSON the
       // writer emits, its key order kept.
       R"({"created_at":"2024-05-01T10:00:00Z","injection_strategy":"provider-secret","parameter_schema":[)"
       R"({"default":42,"name":"n","required":true,"type":"integer"},)"
       R"({"default":"x\u003cy","name":"s","required":false,"type":"string"},)"
       R"({"default":false,"name":"b","required":false,"type":"boolean"},)"
       R"({"name":"z","required":false,"type":"string"},)"
       R"({"name":"m","required":true,"type":"string"},)"
       R"({"default":{"b":1,"a":[2]},"name":"o","required":false,"type":"object"}],)"
       R"("provider_kinds":["aws","azure"],"version":"v1"})"},
  });
  // The union prints as an empty mapping in YAML; no default as null.
  EXPECT_EQ(reencodeYaml<BlueprintVersionResponse>(
                R"({"parameter_schema":[{"default":5,"name":"n","required":true,"type":"integer"},)"
                R"({"name":"m","required":false,"type":"string"}]})"),
            R"(createdat: 0001-01-01T00:00:00Z
injectionstrategy: ""
parameterschema:
  - default: {}
    name: "n"
    required: true
    type: integer
  - default: null
    name: m
    required: false
    type: string
providerkinds: []
version: ""
)");
}

// Separates no payload from a payload of zero bytes: std::nullopt leaves the field unset and gives
// "payload":null, while "" gives "payload":"".
CloudCredentialIssueRequest issue(std::optional<std::string> payload) {
  CloudCredentialIssueRequest r;
  r.DisplayName = "k";
  // Tests whether a string was passed, not whether it has content. A check for emptiness would
  // merge the two states and break the case with an empty payload.
  if (payload) r.Payload = codec::Bytes{*payload};
  return r;
}

// Create and patch treat the same field differently. An Endpoint never set is null in a create but
// absent from a patch, where null has to be assigned explicitly to be sent. Payload bytes are
// written as base64, so "abc" becomes YWJj.
TEST(CloudRecords, RequestsByPresence) {
  expectCases({
      {"create never set: objects null", [] { return json(CloudCreateRequest{}); },
       R"({"display_name":"","endpoint":null,"external_id":"","provider":"","region_defaults":null,"slug":""})"},
      {"create with empty objects", [] {
         CloudCreateRequest c;
         c.Endpoint = codec::JsonObject{};
         c.RegionDefaults = codec::JsonObject{{"region", "eu-west-1"}};
         c.Provider = CloudProviderAws;
         return json(c);
       },
       R"({"display_name":"","endpoint":{},"external_id":"","provider":"aws","region_defaults":{"region":"eu-west-1"},"slug":""})"},
      {"empty patch", [] { return json(CloudPatchRequest{}); }, "{}"},
      {"patch with a name only", [] {
         CloudPatchRequest p;
         p.DisplayName = "";
         return json(p);
       },
       R"({"display_name":""})"},
      {"patch with a null endpoint", [] {
         CloudPatchRequest p;
         p.Endpoint = codec::Nullable<codec::JsonObject>::null();
         return json(p);
       },
       R"({"endpoint":null})"},
      {"patch with an endpoint value", [] {
         CloudPatchRequest p;
         p.Endpoint = codec::JsonObject{{"url", "https://x"}, {"port", 443}};
         return json(p);
       },
       R"({"endpoint":{"port":443,"url":"https://x"}})"},
      {"issue with a payload", [] { return json(issue("abc")); }, R"({"display_name":"k","payload":"YWJj"})"},
      {"issue with an empty payload and empty pairs", [] {
         CloudCredentialIssueRequest r = issue("");
         r.KeyValues = std::map<std::string, std::string>{};
         return json(r);
       },
       R"({"display_name":"k","key_values":{},"payload":""})"},
      {"issue without a payload", [] { return json(issue(std::nullopt)); },
       R"({"display_name":"k","payload":null})"},
      {"rotation never set keeps its material", [] { return json(CredentialRotateRequest{}); },
       R"({"expected_version":0,"material":{"payload":null,"ttl_seconds":0}})"},
  });
  // In YAML the bytes are not base64 but a list of their numeric values, 97, 98 and 99 for "abc".
  // The key_values map, omitted in JSON when unset, shows up as null.
  EXPECT_EQ(yaml(issue("abc")), R"(displayname: k
keyvalues: null
payload:
  - 97
  - 98
  - 99
)");
}

TEST(CloudRecords, ResponsesReadBack) {
  // Already in canonical form, with sorted keys, so it serves as both the body and the expected
  // text. The version is 2^53 + 1, the first integer a double cannot hold: read through a double
  // it would come back as 9007199254740992 and the comparison would fail.
  const std::string credential =
      R"({"created_at":"2024-05-01T10:00:00Z","expires_at":"2025-05-01T10:00:00Z","id":")" + kTenancyA + R"(","project_id":")" +
      kTenancyB + R"(","status":"active","updated_at":"2024-05-01T10:00:00Z","version":9007199254740993})";
  // Sparse bodies show the zero values of required keys: times become 0001-01-01T00:00:00Z, ids
  // the nil UUID and strings "". A received null endpoint and a region_defaults that never arrived
  // are both written as null.
  expectDecoded({
      // Never expired or revoked; a version beyond 2^53 is kept exactly.
      {"credential", reencode<CredentialResponse>, credential, credential},
      {"assignment with its flag spelled with s", reencode<CredentialAssignmentResponse>,
       R"({"cloud_credential_id":")" + kTenancyA + R"(","MATERIALISED":true})",
       R"({"cloud_credential_id":")" + kTenancyA +
           R"(","created_at":"0001-01-01T00:00:00Z","id":"00000000-0000-0000-0000-000000000000","materialised":true,)"
           R"("project_id":"00000000-0000-0000-0000-000000000000","state":"","updated_at":"0001-01-01T00:00:00Z"})"},
      {"cloud with null objects", reencode<CloudResponse>, R"({"endpoint":null,"slug":"c"})",
       R"({"created_at":"0001-01-01T00:00:00Z","display_name":"","endpoint":null,"external_id":"",)"
       R"("id":"00000000-0000-0000-0000-000000000000","provider":"","region_defaults":null,"slug":"c",)"
       R"("updated_at":"0001-01-01T00:00:00Z"})"},
  });
}

// In a patch the empty string is a real value: "description":"" is sent when assigned, and the key
// is missing when it is not. A nested reachability policy is written whole once set, including its
// empty stale_after.
TEST(DomainRecords, RequestsByPresence) {
  expectCases({
      {"create with the three required keys", [] {
         DomainCreateRequest d;
         d.Name = "Prod";
         d.Slug = "prod";
         d.MeshCidr = "10.64.0.0/16";
         return json(d);
       },
       R"({"mesh_cidr":"10.64.0.0/16","name":"Prod","slug":"prod"})"},
      {"patch clearing the description", [] {
         DomainPatchRequest p;
         p.Description = "";
         return json(p);
       },
       R"({"description":""})"},
      {"empty patch", [] { return json(DomainPatchRequest{}); }, "{}"},
      {"patch with a reachability policy", [] {
         DomainPatchRequest p;
         // Filled by position, so the order of the members matters: heartbeat interval, stale
         // after, unreachable after. Swapping two would still compile, since they are all given as
         // strings.
         p.Reachability = DomainReachabilityPolicy{"15s", "", "5m"};
         return json(p);
       },
       R"({"reachability":{"heartbeat_interval":"15s","stale_after":"","unreachable_after":"5m"}})"},
      {"invitation with a zero lifetime and staged tuples", [] {
         InvitationCreateRequest i;
         i.ExternalSubject = "a@example.com";
         // Also filled by position: caveat context, object, relation. The first tuple has an empty
         // context and writes "caveat_context":{}, the second passes std::nullopt and writes no
         // such key.
         i.InitialTuples = std::vector<InvitationInitialTuple>{{codec::JsonObject{}, "domain:d", "member"},
                                                               {std::nullopt, "project:p", "viewer"}};
         // Zero is written because it was assigned. The next case never assigns TtlSeconds, and
         // its text has no ttl_seconds key.
         i.TtlSeconds = 0;
         return json(i);
       },
       R"({"external_subject":"a@example.com","initial_tuples":[{"caveat_context":{},"object":"domain:d","relation":"member"},)"
       R"({"object":"project:p","relation":"viewer"}],"ttl_seconds":0})"},
      {"invitation with an empty tuple list", [] {
         InvitationCreateRequest i;
         i.InitialTuples = std::vector<InvitationInitialTuple>{};
         return json(i);
       },
       R"({"external_subject":"","initial_tuples":[]})"},
  });
}

TEST(DomainRecords, ResponsesReadBack) {
  const std::string domain = R"({"created_at":"2024-05-01T10:00:00Z","id":")" + kTenancyA +
                             R"(","mesh_cidr":"10.64.0.0/16","name":"Prod","slug":"prod","updated_at":"2024-05-01T10:00:00Z"})";
  // Differs from the body above by the reachability object. That record is nested directly in the
  // response, so a body without it still yields an object whose three durations are empty strings,
  // while the missing description and region stay out of the JSON text.
  const std::string written =
      R"({"created_at":"2024-05-01T10:00:00Z","id":")" + kTenancyA +
      R"(","mesh_cidr":"10.64.0.0/16","name":"Prod","reachability":{"heartbeat_interval":"","stale_after":"",)"
      R"("unreachable_after":""},"slug":"prod","updated_at":"2024-05-01T10:00:00Z"})";
  // A failed decode is reported as text starting with "error: ", which lets good and bad bodies
  // share one table. An id that does not parse fails the whole record, but an unknown kind such as
  // "robot" is kept as received.
  expectDecoded({
      {"domain without reachability", reencode<DomainResponse>, domain, written},
      // A null leaves a required field at its empty value and an optional
      // one unset.
      {"nulls for a required and an optional key", reencode<DomainCreateRequest>,
       R"({"name":null,"slug":"s","mesh_cidr":"m","region":null})", R"({"mesh_cidr":"m","name":"","slug":"s"})"},
      {"page with null items", reencode<DomainList>, R"({"items":null})", R"({"items":null})"},
      {"page without items", reencode<DomainList>, "{}", R"({"items":null})"},
      {"empty page with its reason", reencode<DomainList>, R"({"items":[],"empty_reason":"no_rebac_membership"})",
       R"({"empty_reason":"no_rebac_membership","items":[]})"},
      {"identity of an unknown kind", reencode<IdentityDetail>,
       R"({"kind":"robot","external_subject_pseudonym":"p","email":""})",
       R"({"created_at":"0001-01-01T00:00:00Z","display_name":"","domain_id":"00000000-0000-0000-0000-000000000000",)"
       R"("email":"","external_subject_pseudonym":"p","id":"00000000-0000-0000-0000-000000000000","kind":"robot",)"
       R"("updated_at":"0001-01-01T00:00:00Z"})"},
      {"invitation whose id is no UUID", reencode<InvitationResponse>, R"({"id":"not-a-uuid"})",
       "error: " + testkit::uuidFault("not-a-uuid")},
  });
  // Description and region, omitted from the JSON text, appear as null here. The empty durations
  // are written as "" with quotes, because a bare empty value would be read as null.
  EXPECT_EQ(reencodeYaml<DomainResponse>(domain), R"(createdat: 2024-05-01T10:00:00Z
description: null
id: 6f1c2b9e-3d4a-4c5b-8e7f-0a1b2c3d4e5f
meshcidr: 10.64.0.0/16
name: Prod
reachability:
  heartbeatinterval: ""
  staleafter: ""
  unreachableafter: ""
region: null
slug: prod
updatedat: 2024-05-01T10:00:00Z
)");
}

// The two bounds are given by position, from_seq and then to_seq, and are independent of each
// other. A lower bound of 0 is written, since it was set; with neither bound the request is {}.
// The identity of an erasure is a required key, so even a default request names one, the nil UUID.
TEST(AuditRecords, RequestsByPresence) {
  expectCases({
      {"upper bound only", [] { return json(AuditChainVerifyRequest{std::nullopt, 10}); }, R"({"to_seq":10})"},
      {"lower bound zero", [] { return json(AuditChainVerifyRequest{0, std::nullopt}); }, R"({"from_seq":0})"},
      {"whole chain", [] { return json(AuditChainVerifyRequest{}); }, "{}"},
      {"erasure of the nil identity", [] { return json(AuditEraseIdentityRequest{}); },
       R"({"identity_id":"00000000-0000-0000-0000-000000000000"})"},
  });
}

// Canonical already, so one string is both input and expectation. It needs kTenancyB to be
// initialised first and must stay below it. The seq is 2^32 + 1: cut down to 32 bits it would turn
// into 1.
const std::string kEntry = R"({"correlation_id":"c","decision":{"caveat_context":null,"result":"granted"},"domain_id":")" +
                           kTenancyB +
                           R"(","entry_hash":"h2","object":{"id":"obj-1","type":"node"},"occurred_at":"2024-05-01T10:00:00Z",)"
                           R"("prev_hash":"h1","reason":"granted","relation":"view","request_context":{},)"
                           R"("seq":4294967297,"subject":{"pseudonym":"p"}})";

// An entry missing from a proof is still written in full, with zero values, because it is nested
// directly in the record. Base64 input may contain line breaks, so YW\nJj reads as YWJj and is
// written without the break, whereas a character outside the alphabet fails the decode and its
// position is reported.
TEST(AuditRecords, ResponsesReadBack) {
  expectDecoded({
      {"rows under items are not entries", reencode<AuditEntryList>, "{\"items\":[" + kEntry + "]}",
       R"({"entries":null})"},
      // A null caveat context stays unset (null); the object id is no UUID;
      // seq is beyond 32 bits.
      {"entry", reencode<AuditEntry>, kEntry, kEntry},
      {"divergence without a row", reencode<AuditChainVerifyResult>,
       R"({"ok":false,"segment_from":1,"segment_to":3000000000})", R"({"ok":false,"segment_from":1,"segment_to":3000000000})"},
      {"proof with broken lines in its bytes", reencode<AuditEntryProof>,
       R"({"proof":{"canonical_bytes":"YW\nJj","entry_hash":"h"}})",
       R"({"entry":{"correlation_id":"","decision":{"caveat_context":null,"result":""},)"
       R"("domain_id":"00000000-0000-0000-0000-000000000000","entry_hash":"","object":{"id":"","type":""},)"
       R"("occurred_at":"0001-01-01T00:00:00Z","prev_hash":"","reason":"","relation":"","request_context":{},"seq":0,)"
       R"("subject":{"pseudonym":""}},"proof":{"canonical_bytes":"YWJj","entry_hash":"h","prev_hash":""}})"},
      {"proof whose bytes are no base64", reencode<AuditEntryProof>, R"({"proof":{"canonical_bytes":"!!"}})",
       "error: illegal base64 data at input byte 0"},
  });
  // A required map never set is null in JSON but an empty mapping in YAML.
  EXPECT_EQ(reencodeYaml<AuditEntry>(kEntry), R"(archiveetag: null
archivedat: null
correlationid: c
decision:
  caveatcontext: {}
  result: granted
domainid: 11111111-2222-4333-8444-555555555555
entryhash: h2
object:
  id: obj-1
  type: node
occurredat: 2024-05-01T10:00:00Z
prevhash: h1
reason: granted
relation: view
requestcontext:
  ip: null
  useragent: null
seq: 4294967297
subject:
  identityidref: null
  pseudonym: p
)");
  // Looks at the decoded bytes themselves and not at rewritten text. The ASSERT lines stop the
  // test before an unset value is dereferenced.
  AuditEntryProof proof;
  ASSERT_TRUE(codec::decodeJson(R"({"proof":{"canonical_bytes":"AAEC/w=="}})", proof).has_value());
  ASSERT_TRUE(proof.Proof.CanonicalBytes.has_value());
  // The explicit length of 4 is needed: the first byte is zero, and a string built from the
  // literal alone would end there and be empty.
  EXPECT_EQ(proof.Proof.CanonicalBytes->data, std::string("\x00\x01\x02\xff", 4));
}

// A threshold is required in a create and optional in an update, so a default rule writes 0,
// whereas an update writes 0 only after it was assigned. The same goes for enabled, which appears
// as false once set and is otherwise left out.
TEST(ObservabilityRecords, RequestsByPresence) {
  expectCases({
      {"rule never set", [] { return json(AlertRuleCreate{}); },
       R"({"comparator":"","name":"","severity":"","signal":"","threshold":0})"},
      {"rule disabled", [] {
         AlertRuleCreate r;
         r.Comparator = AlertComparatorGte;
         r.Enabled = false;
         r.Threshold = 0.1;
         return json(r);
       },
       R"({"comparator":"gte","enabled":false,"name":"","severity":"","signal":"","threshold":0.1})"},
      {"update of the threshold to 0", [] {
         AlertRuleUpdate u;
         u.Threshold = 0;
         return json(u);
       },
       R"({"threshold":0})"},
      {"threshold NaN", [] {
         AlertRuleUpdate u;
         // JSON has no notation for NaN or infinity, so writing must fail for the whole record
         // instead of emitting an invalid number.
         u.Threshold = std::nan("");
         return json(u);
       },
       "error: json: unsupported value: NaN"},
      {"threshold +Inf", [] {
         AlertRuleCreate r;
         r.Threshold = HUGE_VAL;
         return json(r);
       },
       "error: json: unsupported value: +Inf"},
      {"threshold in exponent notation from 1e21", [] {
         AlertRuleUpdate u;
         // The first magnitude written with an exponent. Smaller values keep plain digits, as the
         // approval payload shows with 12345678901234567000, about 1.2e19.
         u.Threshold = 1e21;
         return json(u);
       },
       R"({"threshold":1e+21})"},
      {"threshold in exponent notation below 1e-6", [] {
         AlertRuleUpdate u;
         // Just under the lower limit. The rule read back further down has -0.000001, whose
         // magnitude is exactly 1e-6, and that one keeps its plain form.
         u.Threshold = 1e-7;
         return json(u);
       },
       R"({"threshold":1e-7})"},
      {"managed push with the kubeconfig bytes", [] {
         ManagedPushAttachRequest m;
         // The field takes the raw bytes and the writer does the base64 encoding. Passing text
         // that is already encoded would encode it twice.
         m.KubeconfigB64 = codec::Bytes{"abc"};
         return json(m);
       },
       R"({"enabled":false,"kubeconfig_b64":"YWJj"})"},
      {"managed push never set", [] { return json(ManagedPushAttachRequest{}); },
       R"({"enabled":false,"kubeconfig_b64":null})"},
      {"hook push with parameters sorted", [] {
         ManagedHookPushRequest h;
         h.Parameters = std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}};
         h.Sandbox = false;
         h.TimeoutSeconds = 0;
         return json(h);
       },
       R"({"image_digest":"","name":"","namespace":"","parameters":{"a":"1","b":"2"},"sandbox":false,"timeout_seconds":0})"},
      {"hook push with empty parameters", [] {
         ManagedHookPushRequest h;
         h.Parameters = std::map<std::string, std::string>{};
         return json(h);
       },
       R"({"image_digest":"","name":"","namespace":"","parameters":{}})"},
  });
}

// Readings are held as float and written with the shortest digits that give back the same float.
// Near 1.2e8 floats lie 8 apart, so 123456789 is stored as 123456792 and printed as 123456790. The
// ratio stays 0.1; widened to double before printing, it would show 0.10000000149011612. YAML
// writes the same value as 1.2345679e+08 and pads the exponent to two digits.
TEST(ObservabilityRecords, CapacityReadingsAreSinglePrecision) {
  const std::string body =
      R"({"dimensions":[{"dimension":"nodes","ratio":0.1,"target":1e-7,"unit":"count","used":123456789}],)"
      R"("sampled_at":"2024-05-01T10:00:00Z"})";
  EXPECT_EQ(reencode<DomainCapacitySnapshot>(body),
            R"({"dimensions":[{"dimension":"nodes","ratio":0.1,"target":1e-7,"unit":"count","used":123456790}],)"
            R"("sampled_at":"2024-05-01T10:00:00Z"})");
  EXPECT_EQ(reencodeYaml<DomainCapacitySnapshot>(body), R"(dimensions:
  - dimension: nodes
    ratio: 0.1
    target: 1e-07
    unit: count
    used: 1.2345679e+08
sampledat: 2024-05-01T10:00:00Z
)");
  // The largest float is about 3.4028e38, so 1e39 must fail instead of becoming infinity, and
  // 3.4e38 still fits. Just the first seven characters, the length of "error: ", are compared,
  // which leaves the wording of the message open.
  EXPECT_EQ(reencode<DomainCapacitySnapshot>(R"({"dimensions":[{"used":1e39}]})").substr(0, 7), "error: ");
  EXPECT_EQ(reencode<DomainCapacitySnapshot>(R"({"dimensions":[{"used":3.4e38}]})"),
            R"({"dimensions":[{"dimension":"","ratio":0,"target":0,"unit":"","used":3.4e+38}],"sampled_at":"0001-01-01T00:00:00Z"})");
}

TEST(ObservabilityRecords, ResponsesReadBack) {
  // Has no relay_node_id, and the expected text adds it as null. This key is written even when
  // unset, unlike most optional keys in these records.
  const std::string edge = R"({"mode":"direct","source_node_id":")" + kTenancyA + R"(","status":"stale","target_node_id":")" + kTenancyB +
                           R"("})";
  // The inner error of a logs query is plain data: status_code 400 and the escaped body text come
  // back unchanged and do not make the decode fail. The generated_at time keeps its +02:00 offset,
  // and the missing nodes list becomes null next to an edges list that stays [].
  expectDecoded({
      {"edge without a relay", reencode<MeshEdge>, edge,
       R"({"mode":"direct","relay_node_id":null,"source_node_id":")" + kTenancyA + R"(","status":"stale","target_node_id":")" +
           kTenancyB + R"("})"},
      {"topology without nodes", reencode<MeshTopology>, R"({"edges":[],"generated_at":"2024-05-01T10:00:00+02:00"})",
       R"({"domain_id":"00000000-0000-0000-0000-000000000000","edges":[],"generated_at":"2024-05-01T10:00:00+02:00","nodes":null})"},
      {"backend error inside a success", reencode<LogsQueryResult>, R"({"status_code":400,"body":"{\"error\":\"bad\"}"})",
       R"({"body":"{\"error\":\"bad\"}","status_code":400})"},
      {"rule", reencode<AlertRule>,
       R"({"comparator":"lt","created_at":"2024-05-01T10:00:00Z","domain_id":")" + kTenancyB +
           R"(","enabled":true,"id":")" + kTenancyA +
           R"(","name":"n","severity":"page","signal":"s","threshold":-0.000001,"updated_at":"2024-05-01T10:00:00Z"})",
       R"({"comparator":"lt","created_at":"2024-05-01T10:00:00Z","domain_id":")" + kTenancyB + R"(","enabled":true,"id":")" + kTenancyA +
           R"(","name":"n","severity":"page","signal":"s","threshold":-0.000001,"updated_at":"2024-05-01T10:00:00Z"})"},
  });
  // Covers the other state of the relay, with a value present. The keys missing from this short
  // body take zero values in the YAML text: the nil UUID for the two node ids and a quoted empty
  // string for the status.
  MeshEdge relayed;
  ASSERT_TRUE(codec::decodeJson(R"({"mode":"relayed","relay_node_id":")" + kTenancyB + R"("})", relayed).has_value());
  ASSERT_TRUE(relayed.RelayNodeId.has_value());
  EXPECT_EQ(relayed.RelayNodeId->str(), kTenancyB);
  EXPECT_EQ(yaml(relayed), R"(mode: relayed
relaynodeid: 11111111-2222-4333-8444-555555555555
sourcenodeid: 00000000-0000-0000-0000-000000000000
status: ""
targetnodeid: 00000000-0000-0000-0000-000000000000
)");
}

}  // namespace
}  // namespace ondrik::client::testing
