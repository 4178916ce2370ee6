// The request builders of every API area against the exact requests they
// build: the parameter kinds each area uses (header, text and 64-bit path,
// query on DELETE and POST, enum, boolean and time queries), the custom
// verbs, the bare-array and raw-only bodies, and absent parameter records.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/pkg/openapi/v1/client/model_cases.h"

namespace ondrik::client::testing {
namespace {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The trailing slash is part of the case: the expected URLs join on to it with a single slash, and
// the builders must keep "/api" rather than resolve from the root of the host.
const std::string kServer = "https://cp.example/api/";
// The prefix the expected URLs share. It is spelled out instead of derived from kServer, so a
// builder that lost "/api" or doubled the slash would fail its rows.
const std::string kV1 = "https://cp.example/api/v1";
// Three ids that differ visibly, so a row whose path or query takes two of them shows it when a
// builder swaps its arguments.
const std::string kA = "6f1c2b9e-3d4a-4c5b-8e7f-0a1b2c3d4e5f";
const std::string kB = "11111111-2222-4333-8444-555555555555";
const std::string kC = "abcdef01-2345-4678-89ab-cdef01234567";
// The text of a Uuid that was not set. Rows with a default-made record expect it, because a plain
// Uuid field has no unset state and is written like this.
const std::string kNil = "00000000-0000-0000-0000-000000000000";
// Namespace-scope objects of one translation unit are initialised in order of definition, so kA to
// kC must stay above A to C. Placed higher, uuidOf would read a string that is not yet
// constructed. Lambdas with an empty capture list can still use these ids and kServer because they
// are not locals.
const codec::Uuid A = uuidOf(kA);
const codec::Uuid B = uuidOf(kB);
const codec::Uuid C = uuidOf(kC);
// The header list of a request whose one header is its JSON content type. Rows that also expect
// Authorization or another header spell out the full list, since lists are compared whole.
const HeaderList kJson = {{"Content-Type", "application/json"}};

// One expected request. The rows are filled by position, so a new field must go at the end or each
// table has to be changed with it.
struct Golden {
  std::string name;
  // Building is deferred so that it runs inside expectRequests, under the trace of its row.
  // Lambdas that use local records capture them by value, and "&full" in such a lambda is the
  // address of the closure's own copy. It is taken at call time, so it stays valid however often
  // the row was copied into the vector.
  std::function<Result<httpx::Request>()> build;
  std::string method;
  std::string url;
  // Compared as a vector, so the order of the headers and any duplicates count. The tables put
  // Content-Type first and the headers from the parameter record after it.
  HeaderList header;
  // nullopt means that the request has no body, which is not equal to an empty one. A POST such as
  // the token rotation expects nullopt, while the audit upload of zero bytes expects "".
  std::optional<std::string> body;
};

// Builds and compares the rows in turn. A differing field is reported and the loop goes on, but a
// builder that fails ends this function and the rest of its table. The calling test still
// continues after the call, because a fatal assertion returns from the current function only. The
// return type must stay void for ASSERT_TRUE to compile.
void expectRequests(const std::vector<Golden>& rows) {
  for (const Golden& g : rows) {
    // The assertions below sit on the same lines for the whole table, so without the trace a
    // failure would not tell which row it belongs to. The trace ends with the loop body.
    SCOPED_TRACE(g.name);
    auto r = g.build();
    // Fatal because the lines below dereference r, which holds no request after a failure. The
    // error text is read only when the assertion fails, so error() is not called on a success.
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(r->method, g.method);
    // The URL is compared as finished text and not parsed, so the order of the query keys, the
    // escaping and a stray "?" all matter.
    EXPECT_EQ(r->url, g.url);
    EXPECT_EQ(r->header.all(), g.header);
    EXPECT_EQ(r->body, g.body);
  }
}

// Covers the difference between an absent record, an empty one and a filled one, on GET and on
// DELETE, and the difference between null and an empty list in a patch body.
TEST(AdminBuilders, QueriesAndBodies) {
  // Filled by position as domain, cursor, limit, whereas the URL has cursor, domain_id, limit. The
  // query order comes from sorting the keys and not from the order of the fields.
  const GetAdminGroupListParams full{B, "abc", 50};
  // The two nullopt fields must leave no trace, not even "cursor=" with an empty value.
  const GetAdminGroupListParams domainOnly{B, std::nullopt, std::nullopt};
  const DeleteAdminGroupMemberParams kind{DeleteAdminGroupMemberParamsKindServiceIdentity};
  // With its one filter unset, the record gives the same URL as no record would: the path without
  // a "?".
  const GetAdminIdPListParams noDomain{};
  // The colon becomes %3A in the query, while the hyphens and hex digits of the id pass unchanged.
  const GetAdminTokensParams tokens{"user:" + kA};
  IdPBindingPatchRequest patch;
  // A Nullable set to null is a value of its own and writes the key with null. The empty list on
  // the next line writes [], so the two fields show that neither form is dropped or turned into
  // the other.
  patch.RequiredAcr = codec::Nullable<std::vector<std::string>>::null();
  patch.RequiredAmr = std::vector<std::string>{};
  const std::string groups = kV1 + "/admin/groups";
  // The row without a record passes nullptr, and then even domain_id is left out with no error.
  // The builder does not enforce required keys. The member removal passes A and then B, and its
  // path shows them in that order.
  expectRequests({
      {"group list, keys sorted", [=] { return NewGetAdminGroupListRequest(kServer, &full); }, "GET",
       groups + "?cursor=abc&domain_id=" + kB + "&limit=50", {}, std::nullopt},
      {"group list with the domain only", [=] { return NewGetAdminGroupListRequest(kServer, &domainOnly); }, "GET",
       groups + "?domain_id=" + kB, {}, std::nullopt},
      {"group list without a record: no required key either",
       [] { return NewGetAdminGroupListRequest(kServer, nullptr); }, "GET", groups, {}, std::nullopt},
      {"member removal: Group then member, a query on DELETE",
       [=] { return NewDeleteAdminGroupMemberRequest(kServer, A, B, &kind); }, "DELETE",
       groups + "/" + kA + "/members/" + kB + "?kind=service_identity", {}, std::nullopt},
      {"binding list with an empty record", [=] { return NewGetAdminIdPListRequest(kServer, &noDomain); }, "GET",
       kV1 + "/admin/idp", {}, std::nullopt},
      {"admin tokens", [=] { return NewGetAdminTokensRequest(kServer, &tokens); }, "GET",
       kV1 + "/admin/tokens?identity_ref=user%3A" + kA, {}, std::nullopt},
      {"admin tokens without a record", [] { return NewGetAdminTokensRequest(kServer, nullptr); }, "GET",
       kV1 + "/admin/tokens", {}, std::nullopt},
      {"binding patch with a null and an empty list", [=] { return NewPatchAdminIdPRequest(kServer, A, patch); },
       "PATCH", kV1 + "/admin/idp/" + kA, kJson, R"({"required_acr":null,"required_amr":[]})"},
      {"token rotation: a POST without body", [] { return NewPostAdminTokenRotateRequest(kServer, A); }, "POST",
       kV1 + "/admin/tokens/" + kA + "/rotate", {}, std::nullopt},
  });
}

// Besides the filters, these builders carry an optional Authorization header that comes from the
// same parameter record as the query.
TEST(ApprovalAndArtifactBuilders, QueriesAndTheAuthorizationHeader) {
  // The blank in "c 1" is written as "+" in a query, unlike the %20 of a path. The limit is set to
  // 0, so it goes out as "limit=0": what counts is whether the field is set, not whether it is
  // zero.
  const ListApprovalsParams all{ApprovalStatePendingApproval, B, "c 1", 0};
  const ListApprovalsParams none{};
  // An Authorization that is set but empty still yields a header with an empty value. The row that
  // passes nullptr yields no header, so the two states must not be merged.
  const ListNodruneArtifactsParams emptyAuth{"x", std::nullopt, ""};
  const GetNodruneArtifactParams auth{"Bearer t"};
  const GetNodruneArtifactSignatureParams sigAuth{"Bearer t"};
  const std::string artifacts = kV1 + "/artifacts/nodrune";
  expectRequests({
      {"approvals with every filter", [=] { return NewListApprovalsRequest(kServer, &all); }, "GET",
       kV1 + "/approvals?cursor=c+1&domain_id=" + kB + "&limit=0&status=pending-approval", {}, std::nullopt},
      {"approvals with an empty record", [=] { return NewListApprovalsRequest(kServer, &none); }, "GET",
       kV1 + "/approvals", {}, std::nullopt},
      {"approve: a POST without body", [] { return NewApproveApprovalRequest(kServer, A); }, "POST",
       kV1 + "/approvals/" + kA + "/approve", {}, std::nullopt},
      {"break-glass", [] { return NewBreakGlassApprovalRequest(kServer, A, BreakGlassRequest{"fire & smoke"}); },
       "POST", kV1 + "/approvals/" + kA + "/break-glass", kJson, R"({"reason":"fire \u0026 smoke"})"},
      {"artifacts with an empty Authorization",
       [=] { return NewListNodruneArtifactsRequest(kServer, &emptyAuth); }, "GET", artifacts + "?cursor=x",
       {{"Authorization", ""}}, std::nullopt},
      {"artifacts without a record: no Authorization",
       [] { return NewListNodruneArtifactsRequest(kServer, nullptr); }, "GET", artifacts, {}, std::nullopt},
      {"artifact by a dotted version", [=] { return NewGetNodruneArtifactRequest(kServer, "1.2.3", &auth); }, "GET",
       artifacts + "/1.2.3", {{"Authorization", "Bearer t"}}, std::nullopt},
      {"signature of a version that needs escaping",
       [=] { return NewGetNodruneArtifactSignatureRequest(kServer, "a/b c?", &sigAuth); }, "GET",
       artifacts + "/a%2Fb%20c%3F/sigstore", {{"Authorization", "Bearer t"}}, std::nullopt},
  });
}

// The Project id travels in the query for the list and for the creation, so the POST has both a
// query and a body.
TEST(RebacBuilders, ProjectQueryOnGetAndPost) {
  // Filled as project, cursor, limit. In the URL project_id comes last because the keys are
  // sorted.
  const ListRelationTuplesParams projectOnly{B, std::nullopt, std::nullopt};
  const ListRelationTuplesParams paged{B, "c", 5};
  const CreateRelationTupleParams project{B};
  RelationTupleCreateRequest tuple;
  // Set to null on purpose, so the body must contain "caveat_context":null. The fields below are
  // plain text values.
  tuple.CaveatContext = codec::Nullable<codec::JsonObject>::null();
  tuple.Relation = "reader";
  tuple.Resource = "project:p";
  tuple.Subject = "user:u";
  const std::string tuples = kV1 + "/authz/relation-tuples";
  // The typed and the raw builder give the same URL and content type and differ in the body alone.
  // The raw one sends {"x":1} although that is no tuple, so it does not check the bytes. Without a
  // record the query disappears, but the body stays as it was.
  expectRequests({
      {"tuples of a Project", [=] { return NewListRelationTuplesRequest(kServer, &projectOnly); }, "GET",
       tuples + "?project_id=" + kB, {}, std::nullopt},
      {"tuples paged", [=] { return NewListRelationTuplesRequest(kServer, &paged); }, "GET",
       tuples + "?cursor=c&limit=5&project_id=" + kB, {}, std::nullopt},
      {"create with a null caveat context", [=] { return NewCreateRelationTupleRequest(kServer, &project, tuple); },
       "POST", tuples + "?project_id=" + kB, kJson,
       R"({"caveat_context":null,"relation":"reader","resource":"project:p","subject":"user:u"})"},
      {"create raw",
       [=] { return NewCreateRelationTupleRequestWithBody(kServer, &project, "application/json", "{\"x\":1}"); },
       "POST", tuples + "?project_id=" + kB, kJson, R"({"x":1})"},
      {"create without a record", [=] { return NewCreateRelationTupleRequest(kServer, nullptr, tuple); }, "POST",
       tuples, kJson, R"({"caveat_context":null,"relation":"reader","resource":"project:p","subject":"user:u"})"},
      {"delete", [] { return NewDeleteRelationTupleRequest(kServer, A); }, "DELETE", tuples + "/" + kA, {},
       std::nullopt},
  });
}

// The catalog paths, with a raw body under a content type of its own and a documentation asset
// whose name holds characters that a path reserves.
TEST(CatalogBuilders, PathsQueriesAndBodies) {
  const ListCloudsParams empty{};
  const ListCloudCredentialsParams paged{"x", 2};
  // Just the endpoint is touched, and the body must hold that one key. A patch must not mention
  // what the caller did not set.
  CloudPatchRequest patch;
  patch.Endpoint = codec::Nullable<codec::JsonObject>::null();
  // The asset "css/app main.css?v=1" has to come out as "css%2Fapp%20main.css%3Fv=1". The slash,
  // the blank and the question mark are escaped, since they would otherwise split the path or
  // start a query, while "=" may stand in a path segment as it is.
  expectRequests({
      {"assignment approval: a POST without body", [] { return NewApproveCredentialAssignmentRequest(kServer, A); },
       "POST", kV1 + "/credential-assignments/" + kA + "/approve", {}, std::nullopt},
      {"clouds without a record", [] { return NewListCloudsRequest(kServer, nullptr); }, "GET", kV1 + "/clouds", {},
       std::nullopt},
      {"clouds with an empty record", [=] { return NewListCloudsRequest(kServer, &empty); }, "GET", kV1 + "/clouds",
       {}, std::nullopt},
      {"credentials of a Cloud", [=] { return NewListCloudCredentialsRequest(kServer, A, &paged); }, "GET",
       kV1 + "/clouds/" + kA + "/cloud-credentials?cursor=x&limit=2", {}, std::nullopt},
      {"assignment revocation raw",
       [] { return NewRevokeCredentialAssignmentRequestWithBody(kServer, A, "text/plain", "because"); }, "POST",
       kV1 + "/credential-assignments/" + kA + "/revoke", {{"Content-Type", "text/plain"}}, "because"},
      {"cloud patch with a null endpoint", [=] { return NewPatchCloudRequest(kServer, A, patch); }, "PATCH",
       kV1 + "/clouds/" + kA, kJson, R"({"endpoint":null})"},
      {"documentation asset in one segment",
       [] { return NewGetDocsAssetRequest(kServer, "css/app main.css?v=1"); }, "GET",
       kV1 + "/docs/assets/css%2Fapp%20main.css%3Fv=1", {}, std::nullopt},
      {"documentation page", [] { return NewGetDocsRequest(kServer); }, "GET", kV1 + "/docs", {}, std::nullopt},
  });
}

// Enum filters, a zero limit, and the order of two ids that have the same type.
TEST(DomainBuilders, QueriesAndPathOrder) {
  // The kind is given last here but is sent first, as "kind" sorts before "limit".
  const ListIdentitiesParams users{std::nullopt, 50, IdentityKind("user")};
  // IdentityKind accepts any text, and the builder does not check it against the known kinds.
  // "Robot X" keeps its capitals and is sent as "Robot+X".
  const ListIdentitiesParams oddKind{std::nullopt, std::nullopt, IdentityKind("Robot X")};
  const ListInvitationsParams all{std::nullopt, std::nullopt, ListInvitationsParamsStatusAll};
  const ListDomainsParams zero{std::nullopt, 0};
  // Both path ids of an identity are Uuids, so the compiler cannot catch a swap. The pair of rows
  // with (A, B) and (B, A) pins the first argument to the Domain and the second to the principal.
  // The raw creation passes YAML through with its final newline.
  expectRequests({
      {"identities of one kind", [=] { return NewListIdentitiesRequest(kServer, A, &users); }, "GET",
       kV1 + "/domains/" + kA + "/identities?kind=user&limit=50", {}, std::nullopt},
      {"a kind outside the set, as given", [=] { return NewListIdentitiesRequest(kServer, A, &oddKind); }, "GET",
       kV1 + "/domains/" + kA + "/identities?kind=Robot+X", {}, std::nullopt},
      {"all invitations", [=] { return NewListInvitationsRequest(kServer, A, &all); }, "GET",
       kV1 + "/domains/" + kA + "/invitations?status=all", {}, std::nullopt},
      {"domains without a record", [] { return NewListDomainsRequest(kServer, nullptr); }, "GET", kV1 + "/domains",
       {}, std::nullopt},
      {"a zero limit is sent", [=] { return NewListDomainsRequest(kServer, &zero); }, "GET",
       kV1 + "/domains?limit=0", {}, std::nullopt},
      {"identity: Domain then principal", [] { return NewGetIdentityRequest(kServer, A, B); }, "GET",
       kV1 + "/domains/" + kA + "/identities/" + kB, {}, std::nullopt},
      {"identity swapped", [] { return NewGetIdentityRequest(kServer, B, A); }, "GET",
       kV1 + "/domains/" + kB + "/identities/" + kA, {}, std::nullopt},
      {"invitation revocation", [] { return NewRevokeInvitationRequest(kServer, A, B); }, "DELETE",
       kV1 + "/domains/" + kA + "/invitations/" + kB, {}, std::nullopt},
      {"create raw", [] { return NewCreateDomainRequestWithBody(kServer, "application/yaml", "name: x\n"); }, "POST",
       kV1 + "/domains", {{"Content-Type", "application/yaml"}}, "name: x\n"},
  });
}

// Entry numbers in the path, and times that must keep their offset and lose needless zeros.
TEST(AuditBuilders, SeqPathsAndTimeQueries) {
  // Fields are set by name here, and those left alone must add no key: the URL ends in
  // "?limit=50&reason=granted".
  ListAuditEntriesParams filtered;
  filtered.Limit = 50;
  filtered.Reason = AuditReasonGranted;
  ListAuditEntriesParams window;
  // The offset is kept and the time is not turned into UTC. Its "+" has to be sent as %2B, because
  // a bare "+" in a query is read as a blank.
  window.From = timeOf("2024-05-01T10:00:00+02:00");
  // The fraction .500 is written as .5, so trailing zeros are dropped, and "Z" stays "Z".
  window.To = timeOf("2024-05-01T10:00:00.500Z");
  // Filled by position: cursor, limit, subject, relation, object type, object id, reason, from,
  // to, correlation id. Several neighbours are texts, so a wrong order would still compile. Their
  // different values make it visible in the URL.
  const ListAuditEntriesParams every{"c", 1, "user:u", "view", "node", "n/1", AuditReasonUnknown,
                                     timeOf("2024-05-01T00:00:00Z"), timeOf("2024-05-02T00:00:00Z"), "corr"};
  const std::string entries = kV1 + "/domains/" + kA + "/audit/entries";
  // The sequence number goes into the path as a signed decimal. -1 is sent as "/-1" without a
  // range check, and the largest 64-bit value keeps its 19 digits, which a detour through a double
  // would not preserve. A default-made verify request is "{}", but a default-made erase request
  // still writes its identity_id as the nil id.
  expectRequests({
      {"entry 42", [] { return NewGetAuditEntryRequest(kServer, A, 42); }, "GET", entries + "/42", {}, std::nullopt},
      {"entry -1 is not refused here", [] { return NewGetAuditEntryRequest(kServer, A, -1); }, "GET",
       entries + "/-1", {}, std::nullopt},
      {"entry at the 64-bit limit",
       [] { return NewGetAuditEntryRequest(kServer, A, std::numeric_limits<std::int64_t>::max()); }, "GET",
       entries + "/9223372036854775807", {}, std::nullopt},
      {"reason and limit only", [=] { return NewListAuditEntriesRequest(kServer, A, &filtered); }, "GET",
       entries + "?limit=50&reason=granted", {}, std::nullopt},
      {"time window", [=] { return NewListAuditEntriesRequest(kServer, A, &window); }, "GET",
       entries + "?from=2024-05-01T10%3A00%3A00%2B02%3A00&to=2024-05-01T10%3A00%3A00.5Z", {}, std::nullopt},
      {"all ten keys, sorted", [=] { return NewListAuditEntriesRequest(kServer, A, &every); }, "GET",
       entries + "?correlation_id=corr&cursor=c&from=2024-05-01T00%3A00%3A00Z&limit=1&object_id=n%2F1&object_type=node"
                 "&reason=unknown&relation=view&subject=user%3Au&to=2024-05-02T00%3A00%3A00Z",
       {}, std::nullopt},
      {"verify the whole chain", [] { return NewVerifyAuditChainRequest(kServer, A, AuditChainVerifyRequest{}); },
       "POST", kV1 + "/domains/" + kA + "/audit/verify", kJson, "{}"},
      {"erase the nil identity",
       [] { return NewEraseIdentityFromAuditRequest(kServer, A, AuditEraseIdentityRequest{}); }, "POST",
       kV1 + "/domains/" + kA + "/audit/erase-identity", kJson, R"({"identity_id":")" + kNil + R"("})"},
  });
}

// Queries with required fields, and actions written as a colon and a verb after the last segment.
TEST(ObservabilityBuilders, RequiredQueriesAndCustomVerbs) {
  // The braces, the equals sign and the quotes of the log query are percent-encoded, giving
  // "%7Bapp%3D%22api%22%7D". The three optional fields are left out.
  const QueryDomainLogsParams required{"{app=\"api\"}", timeOf("2024-01-01T00:00:00Z"),
                                       timeOf("2024-01-01T01:00:00Z"), std::nullopt, std::nullopt, std::nullopt};
  // Required fields have no unset state, so a record that nobody filled still sends them: an empty
  // query, and the zero time, written 0001-01-01T00:00:00Z, for both ends. Passing nullptr instead
  // sends no key.
  const QueryDomainLogsParams zero{};
  const QueryDomainLogsParams full{"up", timeOf("2024-01-01T00:00:00Z"), timeOf("2024-01-01T01:00:00Z"), 10,
                                   QueryDomainLogsParamsDirectionBackward, B};
  QueryDomainMetricsParams metrics;
  // The parentheses and brackets are escaped too, so the value is sent as "rate%28x%5B5m%5D%29".
  metrics.Query = "rate(x[5m])";
  // Copied after Query is set and before the next two fields are, so "metrics" keeps the query
  // alone while "node" has the same query plus its own filters.
  QueryDomainMetricsParams node = metrics;
  node.NodeId = B;
  node.Step = "30s";
  const ListIncidentsParams incidents{"abc", std::nullopt, IncidentStatus("resolved")};
  const std::string domain = kV1 + "/domains/" + kA;
  // The key is "nodeId" here, where other areas use "node_id", so the spelling cannot be taken
  // over from one builder to another. In ":resolve" and ":rollback" the colon must stay literal
  // and follow the id with no slash. Escaped as %3A, it would no longer be the text these rows
  // expect.
  expectRequests({
      {"logs with the required keys", [=] { return NewQueryDomainLogsRequest(kServer, A, &required); }, "GET",
       domain + "/logs/query?end=2024-01-01T01%3A00%3A00Z&query=%7Bapp%3D%22api%22%7D&start=2024-01-01T00%3A00%3A00Z",
       {}, std::nullopt},
      {"logs with a record never filled: zero times",
       [=] { return NewQueryDomainLogsRequest(kServer, A, &zero); }, "GET",
       domain + "/logs/query?end=0001-01-01T00%3A00%3A00Z&query=&start=0001-01-01T00%3A00%3A00Z", {}, std::nullopt},
      {"logs without a record", [] { return NewQueryDomainLogsRequest(kServer, A, nullptr); }, "GET",
       domain + "/logs/query", {}, std::nullopt},
      {"logs with every key, nodeId in camel case", [=] { return NewQueryDomainLogsRequest(kServer, A, &full); },
       "GET",
       domain + "/logs/query?direction=backward&end=2024-01-01T01%3A00%3A00Z&limit=10&nodeId=" + kB +
           "&query=up&start=2024-01-01T00%3A00%3A00Z",
       {}, std::nullopt},
      {"metrics with the query only", [=] { return NewQueryDomainMetricsRequest(kServer, A, &metrics); }, "GET",
       domain + "/metrics/query?query=rate%28x%5B5m%5D%29", {}, std::nullopt},
      {"metrics of one Node", [=] { return NewQueryDomainMetricsRequest(kServer, A, &node); }, "GET",
       domain + "/metrics/query?nodeId=" + kB + "&query=rate%28x%5B5m%5D%29&step=30s", {}, std::nullopt},
      {"incidents", [=] { return NewListIncidentsRequest(kServer, A, &incidents); }, "GET",
       domain + "/incidents?cursor=abc&status=resolved", {}, std::nullopt},
      {"resolve: the verb right after the id", [] { return NewResolveIncidentRequest(kServer, A, B); }, "POST",
       domain + "/incidents/" + kB + ":resolve", {}, std::nullopt},
      {"rollback", [] { return NewRollbackManagedHookPushRequest(kServer, A, C); }, "POST",
       domain + "/managed-push/hooks/" + kC + ":rollback", {}, std::nullopt},
      {"managed push attachment", [] {
         // Bytes are written as base64: the three bytes of "abc" make exactly four characters,
         // "YWJj", so no padding follows.
         return NewPutManagedPushRequest(kServer, A, ManagedPushAttachRequest{true, codec::Bytes{"abc"}});
       },
       "PUT", domain + "/managed-push", kJson, R"({"enabled":true,"kubeconfig_b64":"YWJj"})"},
  });
}

// Queries with a plain text, a boolean and enum values, and what each kind sends when it is empty,
// false or unset.
TEST(OperatorBuilders, QueriesOfEveryKind) {
  // The scope is not optional, so an empty record sends "scope=". To leave the key out the caller
  // has to pass nullptr, as the next row of the table does.
  const ListLabelDefinitionsParams emptyScope{};
  const ListLabelDefinitionsParams domainScope{"domain:" + kB, std::nullopt, std::nullopt};
  // The three ids are Domain, Project and Node in this order, and the expected URL ties each key
  // to its own id: domain_id to A, project_id to B, node_id to C.
  const ListIntegrityViolationsParams every{A, B, C, IntegrityViolationKind("binary"),
                                            IntegrityViolationStatus("open"), "c", 3};
  ListHooksParams mismatches;
  // A boolean set to false is still a set filter and is sent as "false". Testing the value instead
  // of its presence would drop it and list the hooks without a filter.
  mismatches.ImageDigestMatch = false;
  ListNodesParams blank;
  // A blank in a query value becomes "+", as in "cursor=a+b".
  blank.Cursor = "a b";
  expectRequests({
      {"definitions with an empty scope", [=] { return NewListLabelDefinitionsRequest(kServer, &emptyScope); },
       "GET", kV1 + "/label-definitions?scope=", {}, std::nullopt},
      {"definitions without a record", [] { return NewListLabelDefinitionsRequest(kServer, nullptr); }, "GET",
       kV1 + "/label-definitions", {}, std::nullopt},
      {"definitions of a Domain", [=] { return NewListLabelDefinitionsRequest(kServer, &domainScope); }, "GET",
       kV1 + "/label-definitions?scope=domain%3A" + kB, {}, std::nullopt},
      {"violations with every filter", [=] { return NewListIntegrityViolationsRequest(kServer, &every); }, "GET",
       kV1 + "/integrity-violations?cursor=c&domain_id=" + kA + "&kind=binary&limit=3&node_id=" + kC +
           "&project_id=" + kB + "&status=open",
       {}, std::nullopt},
      {"hooks whose digests differ", [=] { return NewListHooksRequest(kServer, &mismatches); }, "GET",
       kV1 + "/hooks?image_digest_match=false", {}, std::nullopt},
      {"nodes with a blank in the cursor", [=] { return NewListNodesRequest(kServer, &blank); }, "GET",
       kV1 + "/nodes?cursor=a+b", {}, std::nullopt},
      {"key rotation: a POST without body", [] { return NewPostNodeKeysRotateRequest(kServer, A); }, "POST",
       kV1 + "/nodes/" + kA + "/keys/rotate", {}, std::nullopt},
      {"health below the base path", [] { return NewGetHealthRequest(kServer); }, "GET", kV1 + "/health", {},
       std::nullopt},
      {"label definition update", [] {
         LabelDefinitionUpdateRequest u;
         // An empty text that was set on purpose must reach the body as "description":"" and not
         // be treated as unset.
         u.Description = "";
         return NewUpdateLabelDefinitionRequest(kServer, A, u);
       },
       "PATCH", kV1 + "/label-definitions/" + kA, kJson, R"({"description":""})"},
  });
}

// A valid metric sample for the tests below. One test sends it as it is, and the other breaks just
// its value, so that value alone can cause the failure.
MetricSample sample() {
  MetricSample s;
  s.Group = MetricSampleGroup("system");
  s.Name = "cpu";
  s.Timestamp = timeOf("2024-05-01T10:00:00Z");
  // Written as 0.1, the shortest decimal that reads back as the same float. Widened to a double
  // first, it would come out as 0.10000000149011612.
  s.Value = 0.1f;
  return s;
}

// The parameter records here feed headers as well as queries, and the path can hold free text such
// as a secret name. After the table come two failures, checked by their text.
TEST(NodeAgentBuilders, HeadersBodiesAndTextPaths) {
  const PostNodeAuditParams wholeSecond{"Bearer n", timeOf("2024-05-01T10:00:00Z")};
  // A header value is not percent-encoded, so the time appears as "2024-05-01T12:00:00.5+02:00":
  // the same rules for offset and fraction as in a query, but with "+" and ":" left as they are.
  const PostNodeLogsParams halfSecondEast{"Bearer n", timeOf("2024-05-01T12:00:00.500+02:00")};
  // The empty text still gives an Authorization header, and the unset time gives no
  // X-Korvane-Sent-At header.
  const PostNodeMetricsParams emptyAuth{"", std::nullopt};
  const GetNodeEventsParams resume{"42"};
  // One record feeds two places: the 3 goes to the query as "version=3" and the text to the
  // Authorization header.
  const FetchNodeSecretParams version{3, "Bearer n"};
  const PutNodeStateReportParams auth{"Bearer n"};
  const DeleteNodeStateReportParams delAuth{"Bearer n"};
  const PostNodeExecutionCallbackParams cbAuth{"Bearer n"};
  const std::string node = kV1 + "/nodes/" + kA;
  // The "<" and the line breaks must arrive unchanged. The raw builder sends the bytes as they are
  // and does not pass them through the JSON writer, which would escape some characters.
  const std::string ndjson = "{\"a\":1}\n{\"b\":\"<\"}\n";
  // The metrics rows tell two kinds of nothing apart: nullopt is written as "null" and an empty
  // vector as "[]". The raw upload with an empty content type still sends the Content-Type header,
  // with an empty value, and a body of zero bytes.
  expectRequests({
      {"audit upload: bytes and type as given, a whole-second time",
       [=] { return NewPostNodeAuditRequestWithBody(kServer, A, &wholeSecond, "application/x-ndjson", ndjson); },
       "POST", node + "/audit",
       {{"Content-Type", "application/x-ndjson"}, {"Authorization", "Bearer n"},
        {"X-Korvane-Sent-At", "2024-05-01T10:00:00Z"}},
       ndjson},
      {"audit upload without a record", [=] { return NewPostNodeAuditRequestWithBody(kServer, A, nullptr, "", ""); },
       "POST", node + "/audit", {{"Content-Type", ""}}, ""},
      {"logs upload: half a second at +02:00, unescaped",
       [=] { return NewPostNodeLogsRequestWithBody(kServer, A, &halfSecondEast, "text/plain", "l1\n"); }, "POST",
       node + "/logs",
       {{"Content-Type", "text/plain"}, {"Authorization", "Bearer n"},
        {"X-Korvane-Sent-At", "2024-05-01T12:00:00.5+02:00"}},
       "l1\n"},
      {"metrics never set: the body null, an empty Authorization",
       [=] { return NewPostNodeMetricsRequest(kServer, A, &emptyAuth, std::nullopt); }, "POST", node + "/metrics",
       {{"Content-Type", "application/json"}, {"Authorization", ""}}, "null"},
      {"metrics empty: []",
       [=] { return NewPostNodeMetricsRequest(kServer, A, nullptr, std::vector<MetricSample>{}); }, "POST",
       node + "/metrics", kJson, "[]"},
      {"one sample", [=] { return NewPostNodeMetricsRequest(kServer, A, nullptr, std::vector<MetricSample>{sample()}); },
       "POST", node + "/metrics", kJson,
       R"([{"group":"system","name":"cpu","timestamp":"2024-05-01T10:00:00Z","value":0.1}])"},
      {"event feed resumed: Last-Event-Id", [=] { return NewGetNodeEventsRequest(kServer, A, &resume); }, "GET",
       node + "/events", {{"Last-Event-Id", "42"}}, std::nullopt},
      {"event feed without a record", [] { return NewGetNodeEventsRequest(kServer, A, nullptr); }, "GET",
       node + "/events", {}, std::nullopt},
      {"secret by a name with a slash, with its version",
       [=] { return NewFetchNodeSecretRequest(kServer, A, "db/password", &version); }, "GET",
       node + "/secrets/db%2Fpassword?version=3", {{"Authorization", "Bearer n"}}, std::nullopt},
      {"secret without a record", [] { return NewFetchNodeSecretRequest(kServer, A, "db/password", nullptr); },
       "GET", node + "/secrets/db%2Fpassword", {}, std::nullopt},
      {"state report by a key with a blank",
       [=] { return NewPutNodeStateReportRequest(kServer, A, "a b", &auth, NodeStateReportRequest{"v", std::nullopt}); },
       "PUT", node + "/state/reports/a%20b", {{"Content-Type", "application/json"}, {"Authorization", "Bearer n"}},
       R"({"value":"v"})"},
      {"state report removal", [=] { return NewDeleteNodeStateReportRequest(kServer, A, "k?x", &delAuth); },
       "DELETE", node + "/state/reports/k%3Fx", {{"Authorization", "Bearer n"}}, std::nullopt},
      {"execution callback: Node then execution", [=] {
         return NewPostNodeExecutionCallbackRequest(kServer, A, B, &cbAuth,
                                                    ExecutionCallbackRequest{0, std::nullopt, std::nullopt,
                                                                             std::nullopt, ExecutionStatus("succeeded")});
       },
       "POST", node + "/executions/" + kB, {{"Content-Type", "application/json"}, {"Authorization", "Bearer n"}},
       R"({"declared_output_bytes":0,"status":"succeeded"})"},
  });
  // A text path value of "..": refused before the server is even parsed.
  auto dots = NewFetchNodeSecretRequest("http://[::1", A, "..", &version);
  ASSERT_FALSE(dots.has_value());
  EXPECT_EQ(dots.error().text(), "path parameter \"..\" would not stay in its own path segment");
  // A sample that cannot be written fails before any URL work.
  MetricSample nan = sample();
  // JSON has no form for NaN, so the encoder must report an error instead of writing a body. The
  // rest of the sample stays valid.
  nan.Value = std::numeric_limits<float>::quiet_NaN();
  auto bad = NewPostNodeMetricsRequest("http://[::1", A, nullptr, std::vector<MetricSample>{nan});
  ASSERT_FALSE(bad.has_value());
  // With the same unusable server as above, an error about the value and not about the URL shows
  // that the body is encoded first.
  EXPECT_EQ(bad.error().text(), "json: unsupported value: NaN");
}

// Labels are addressed by a kind in free text plus an id, and the label to remove is named in the
// query of a DELETE.
TEST(ProjectBuilders, LabelsAuditAndProjects) {
  const DeleteObjectLabelParams key{"platform/env"};
  // The key is a plain text, so an empty record still sends "qualified_key=". That is a different
  // request from the one with nullptr, which has no query.
  const DeleteObjectLabelParams emptyKey{};
  ListPlatformAuditEntriesParams filtered;
  filtered.Limit = 50;
  filtered.Reason = AuditReasonGranted;
  const ListProjectsParams none{};
  LabelAssignmentRequest assignment;
  // The value is left unset, and the body shows it as "value":null rather than leaving it out,
  // unlike the optional fields of other requests.
  assignment.DefinitionId = A;
  const std::string labels = kV1 + "/objects/node/" + kA + "/labels";
  // The kind "a/b c?" is escaped into one segment, so the id and "/labels" keep their places after
  // it. Platform entries take a signed number like the Domain entries do, and -7 is passed on
  // unchecked. The raw project patch keeps its merge-patch content type instead of falling back to
  // plain JSON.
  expectRequests({
      {"label removal: a DELETE with a query", [=] { return NewDeleteObjectLabelRequest(kServer, "node", A, &key); },
       "DELETE", labels + "?qualified_key=platform%2Fenv", {}, std::nullopt},
      {"label removal with an empty key", [=] { return NewDeleteObjectLabelRequest(kServer, "node", A, &emptyKey); },
       "DELETE", labels + "?qualified_key=", {}, std::nullopt},
      {"label removal without a record", [] { return NewDeleteObjectLabelRequest(kServer, "node", A, nullptr); },
       "DELETE", labels, {}, std::nullopt},
      {"labels of a kind that needs escaping", [] { return NewListObjectLabelsRequest(kServer, "a/b c?", A); }, "GET",
       kV1 + "/objects/a%2Fb%20c%3F/" + kA + "/labels", {}, std::nullopt},
      {"label set", [=] { return NewPutObjectLabelRequest(kServer, "node", A, assignment); }, "PUT", labels, kJson,
       R"({"definition_id":")" + kA + R"(","value":null})"},
      {"API document", [] { return NewGetOpenAPIRequest(kServer); }, "GET", kV1 + "/openapi.json", {}, std::nullopt},
      {"platform entry 42", [] { return NewGetPlatformAuditEntryRequest(kServer, 42); }, "GET",
       kV1 + "/platform/audit/entries/42", {}, std::nullopt},
      {"platform entry -7", [] { return NewGetPlatformAuditEntryRequest(kServer, -7); }, "GET",
       kV1 + "/platform/audit/entries/-7", {}, std::nullopt},
      {"platform entries filtered", [=] { return NewListPlatformAuditEntriesRequest(kServer, &filtered); }, "GET",
       kV1 + "/platform/audit/entries?limit=50&reason=granted", {}, std::nullopt},
      {"projects with an empty record", [=] { return NewListProjectsRequest(kServer, &none); }, "GET",
       kV1 + "/projects", {}, std::nullopt},
      {"project patch raw", [] { return NewPatchProjectRequestWithBody(kServer, A, "application/merge-patch+json", "{}"); },
       "PATCH", kV1 + "/projects/" + kA, {{"Content-Type", "application/merge-patch+json"}}, "{}"},
      {"credential assignment request", [] {
         // A goes to the path as the Project and B to the body as the credential, so a mix-up of
         // the two would show.
         return NewRequestCredentialAssignmentRequest(kServer, A, CredentialAssignmentRequest{B});
       },
       "POST", kV1 + "/projects/" + kA + "/credential-assignments", kJson,
       R"({"cloud_credential_id":")" + kB + R"("})"},
  });
}

// Paths with up to three ids, two required revision ids in a query, and a verb joined to a
// collection instead of an id.
TEST(ProjectSubResourceBuilders, DispatchDiffAndFilters) {
  DispatchExecutionRequest dispatch;
  dispatch.Action = "restart";
  dispatch.NodeId = B;
  // From B to C. B also serves as the Policy id in the path, so the expected URL holds it twice,
  // and C appears just as to_revision.
  const DiffPolicyRevisionsParams diff{B, C};
  // Both revisions are plain ids, so the record left at its defaults sends the nil id twice. The
  // row with nullptr sends neither key.
  const DiffPolicyRevisionsParams zeroDiff{};
  ListExecutionsParams succeeded;
  succeeded.Status = ExecutionStatus("succeeded");
  ListCapabilitiesParams oneNode;
  oneNode.NodeId = B;
  // Given as node, status, cursor, limit and sent as cursor, limit, node_id, status.
  const ListCapabilitiesParams allCaps{B, CapabilityStatusDrift, "c", 7};
  const std::string project = kV1 + "/projects/" + kA;
  // In "/executions:dispatch" the colon must not be escaped. The revision row passes Project,
  // Policy and revision as A, B and C, so any swap changes the path. A dry-run request left at its
  // defaults writes its rules as null, not as [], and its selector with two empty texts.
  expectRequests({
      {"dispatch: a literal colon", [=] { return NewDispatchExecutionRequest(kServer, A, dispatch); }, "POST",
       project + "/executions:dispatch", kJson, R"({"action":"restart","node_id":")" + kB + R"("})"},
      {"termination: a POST without body",
       [] { return NewTerminateProjectManagementClusterAssignmentRequest(kServer, A); }, "POST",
       project + "/management-cluster-assignment/terminate", {}, std::nullopt},
      {"diff of two revisions", [=] { return NewDiffPolicyRevisionsRequest(kServer, A, B, &diff); }, "GET",
       project + "/policies/" + kB + "/diff?from_revision=" + kB + "&to_revision=" + kC, {}, std::nullopt},
      {"diff with a record never filled", [=] { return NewDiffPolicyRevisionsRequest(kServer, A, B, &zeroDiff); },
       "GET", project + "/policies/" + kB + "/diff?from_revision=" + kNil + "&to_revision=" + kNil, {}, std::nullopt},
      {"diff without a record", [] { return NewDiffPolicyRevisionsRequest(kServer, A, B, nullptr); }, "GET",
       project + "/policies/" + kB + "/diff", {}, std::nullopt},
      {"executions by status", [=] { return NewListExecutionsRequest(kServer, A, &succeeded); }, "GET",
       project + "/executions?status=succeeded", {}, std::nullopt},
      {"capabilities of one Node", [=] { return NewListCapabilitiesRequest(kServer, A, &oneNode); }, "GET",
       project + "/capabilities?node_id=" + kB, {}, std::nullopt},
      {"capabilities with every filter", [=] { return NewListCapabilitiesRequest(kServer, A, &allCaps); }, "GET",
       project + "/capabilities?cursor=c&limit=7&node_id=" + kB + "&status=drift", {}, std::nullopt},
      {"revision: Project, Policy, revision", [] { return NewGetPolicyRevisionRequest(kServer, A, B, C); }, "GET",
       project + "/policies/" + kB + "/revisions/" + kC, {}, std::nullopt},
      {"token revocation", [] { return NewRevokeBootstrapTokenRequest(kServer, A, B); }, "DELETE",
       project + "/bootstrap-tokens/" + kB, {}, std::nullopt},
      {"token metadata", [] { return NewGetBootstrapTokenMetadataRequest(kServer, A, B); }, "GET",
       project + "/bootstrap-tokens/" + kB, {}, std::nullopt},
      {"dry run never set", [] { return NewDryRunPolicyRequest(kServer, A, B, PolicyDryRunRequest{}); }, "POST",
       project + "/policies/" + kB + "/dry-run", kJson, R"({"rules":null,"selector":{"destination":"","source":""}})"},
  });
}

// Sessions lie below a Project, while a resource is created below its Project but read and deleted
// at the top level.
TEST(ResourceAndSessionBuilders, VerbsAndTopLevelPaths) {
  // Given as status, kind, identity, cursor, limit. The URL sorts them, so identity_id stands
  // between cursor and kind.
  const ListSessionsParams every{SessionStatus("active"), SessionKind("k8s"), C, "c", 9};
  ListSessionsParams ssh;
  ssh.Kind = SessionKind("ssh");
  const ListProjectResourcesParams none{};
  // As with the other lists, a limit of 0 is a set value and is sent.
  const ListProjectSecretsParams zero{std::nullopt, 0};
  // The token, the nonce and the public key are left empty, and the body must still contain them
  // as "". Registration does not leave out an empty required text.
  RegisterRequest reg;
  reg.ProjectId = A;
  reg.ResourceId = "r-1";
  const std::string project = kV1 + "/projects/" + kA;
  // The resource rows for reading and deleting pass B alone, and their paths contain no Project.
  // The revoke row joins ":revoke" to the session id and sends its reason in the body.
  expectRequests({
      {"revoke: the verb right after the session id",
       [] { return NewRevokeSessionRequest(kServer, A, B, RevokeSessionRequest{RevokeReason("admin")}); }, "POST",
       project + "/sessions/" + kB + ":revoke", kJson, R"({"revoke_reason":"admin"})"},
      {"sessions with every filter", [=] { return NewListSessionsRequest(kServer, A, &every); }, "GET",
       project + "/sessions?cursor=c&identity_id=" + kC + "&kind=k8s&limit=9&status=active", {}, std::nullopt},
      {"sessions of one kind", [=] { return NewListSessionsRequest(kServer, A, &ssh); }, "GET",
       project + "/sessions?kind=ssh", {}, std::nullopt},
      {"sessions without a record", [] { return NewListSessionsRequest(kServer, A, nullptr); }, "GET",
       project + "/sessions", {}, std::nullopt},
      {"attach", [] { return NewAttachSessionRequest(kServer, A, B); }, "GET", project + "/sessions/" + kB + "/attach",
       {}, std::nullopt},
      {"resources with an empty record", [=] { return NewListProjectResourcesRequest(kServer, A, &none); }, "GET",
       project + "/resources", {}, std::nullopt},
      {"secrets with a zero limit", [=] { return NewListProjectSecretsRequest(kServer, A, &zero); }, "GET",
       project + "/secrets?limit=0", {}, std::nullopt},
      {"resource created under its Project", [] {
         // Filled by position: the kind and the origin are set, and the four nullopt fields must
         // leave no key in the body.
         return NewCreateResourceRequest(kServer, A, ResourceCreateRequest{std::nullopt, std::nullopt, std::nullopt,
                                                                          "vm", ResourceOriginAdopted, std::nullopt});
       },
       "POST", project + "/resources", kJson, R"({"kind":"vm","origin":"adopted"})"},
      {"resource read at the top level", [] { return NewGetResourceRequest(kServer, B); }, "GET",
       kV1 + "/resources/" + kB, {}, std::nullopt},
      {"resource deleted at the top level", [] { return NewDeleteResourceRequest(kServer, B); }, "DELETE",
       kV1 + "/resources/" + kB, {}, std::nullopt},
      {"registration", [=] { return NewPostRegisterRequest(kServer, reg); }, "POST", kV1 + "/register", kJson,
       R"({"bootstrap_token":"","nonce":"","project_id":")" + kA + R"(","public_key":"","resource_id":"r-1"})"},
      {"version below the base path", [] { return NewGetVersionRequest(kServer); }, "GET", kV1 + "/version", {},
       std::nullopt},
  });
}

// The last path value is free text in these builders, so it needs escaping, and some values have
// to be refused.
TEST(BridgeBuilders, SlugsStayInOneSegment) {
  const std::string bridge = kV1 + "/projects/" + kA + "/resources/" + kB + "/bridge";
  BridgeRelayConfigureRequest relay;
  // Enabled is not set here but is written as false all the same, so this request states both
  // fields and not just the port.
  relay.ListenPort = 51820;
  // A slash in a slug becomes %2F, so "a/b c" cannot reach a deeper path. An empty slug is not
  // refused: it gives ".../ingress/", which differs from the list URL by its final slash alone.
  // The raw update keeps two control bytes and an unusual content type as given.
  expectRequests({
      {"rule by slug, Project first", [] { return NewGetBridgeIngressRuleRequest(kServer, A, B, "edge-1"); }, "GET",
       bridge + "/ingress/edge-1", {}, std::nullopt},
      {"slug with a slash and a blank", [] { return NewGetBridgeIngressRuleRequest(kServer, A, B, "a/b c"); }, "GET",
       bridge + "/ingress/a%2Fb%20c", {}, std::nullopt},
      {"empty slug: the collection with a slash", [] { return NewGetBridgeIngressRuleRequest(kServer, A, B, ""); },
       "GET", bridge + "/ingress/", {}, std::nullopt},
      {"rule list", [] { return NewListBridgeIngressRulesRequest(kServer, A, B); }, "GET", bridge + "/ingress", {},
       std::nullopt},
      {"relay configured", [=] { return NewConfigureBridgeRelayRequest(kServer, A, B, relay); }, "PUT",
       bridge + "/relay", kJson, R"({"enabled":false,"listen_port":51820})"},
      {"relay read", [] { return NewGetBridgeRelayRequest(kServer, A, B); }, "GET", bridge + "/relay", {},
       std::nullopt},
      {"tunnel deleted", [] { return NewDeleteBridgeSiteToSiteTunnelRequest(kServer, A, B, "t 1"); }, "DELETE",
       bridge + "/site-to-site/t%201", {}, std::nullopt},
      {"tunnel read", [] { return NewGetBridgeSiteToSiteTunnelRequest(kServer, A, B, "t 1"); }, "GET",
       bridge + "/site-to-site/t%201", {}, std::nullopt},
      {"provider update raw",
       [] { return NewUpdateBridgeUserAccessProviderRequestWithBody(kServer, A, B, "wg?", "x/y", "\x01\x02"); },
       "PATCH", bridge + "/user-access/wg%3F", {{"Content-Type", "x/y"}}, "\x01\x02"},
  });
  // Dots are not changed by percent-encoding, so escaping cannot protect this value. Resolving the
  // URL would remove the "." segment and leave the path of the collection, which is why the
  // builder has to return an error.
  auto dot = NewUpdateBridgeIngressRuleRequest(kServer, A, B, ".", BridgeIngressRuleUpdateRequest{});
  ASSERT_FALSE(dot.has_value());
  // The message quotes the refused value, here a single dot, in the same form as for ".." in a
  // secret name.
  EXPECT_EQ(dot.error().text(), "path parameter \".\" would not stay in its own path segment");
}

}  // namespace
}  // namespace ondrik::client::testing
