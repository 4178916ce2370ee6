// The request builders: the authentication operations against the exact
// requests they build, and the generic builder's steps and wire texts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pkg/openapi/v1/client/client.h"

namespace ondrik::client {
namespace {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

const std::string kServer = "https://cp.example/api/";
const codec::Uuid kId = codec::Uuid::parse("6f1c2b9e-3d4a-4c5b-8e7f-0a1b2c3d4e5f").value();
const codec::Uuid kDomain = codec::Uuid::parse("11111111-2222-4333-8444-555555555555").value();

struct Golden {
  std::string name;
  std::function<Result<httpx::Request>()> build;
  std::string method;
  std::string url;
  HeaderList header;
  std::optional<std::string> body;
};

const HeaderList kJson = {{"Content-Type", "application/json"}};

std::vector<Golden> authenticationOperations() {
  static GetAuthCallbackParams plain{"c", "s"};
  static GetAuthCallbackParams awkward{"a b&c", ""};
  static DeviceCodeRequest deviceCode{std::nullopt, kDomain, kId};
  static DeviceTokenRequest deviceToken{std::nullopt, "dc-1"};
  static DeviceApproveRequest approve{"WXYZ-1234"};
  static ServiceTokenRequest service{std::nullopt, "svc", "s3cr<t>", ServiceTokenRequestGrantTypeClientCredentials,
                                     std::nullopt};
  static SignInRequest signIn{};
  static APITokenIssueRequest issue{APITokenIssueRequestEnvPrefixDev, "user:" + kId.str(), 0};
  static APITokenIssueRequest issueNoTtl{APITokenIssueRequestEnvPrefixProd, "service:x", std::nullopt};
  const std::string base = "https://cp.example/api/v1/auth";
  return {
      {"GetAuthCallback", [] { return NewGetAuthCallbackRequest(kServer, &plain); }, "GET",
       base + "/callback?code=c&state=s", {}, std::nullopt},
      // Required keys are sent also when empty; escaping by the query rule.
      {"GetAuthCallback escaped", [] { return NewGetAuthCallbackRequest(kServer, &awkward); }, "GET",
       base + "/callback?code=a+b%26c&state=", {}, std::nullopt},
      // No parameter record: no query at all, although both keys are required.
      {"GetAuthCallback without params", [] { return NewGetAuthCallbackRequest(kServer, nullptr); }, "GET",
       base + "/callback", {}, std::nullopt},
      {"PostAuthDeviceCode", [] { return NewPostAuthDeviceCodeRequest(kServer, deviceCode); }, "POST",
       base + "/device-code", kJson,
       R"({"domain_id":"11111111-2222-4333-8444-555555555555","idp_binding_id":"6f1c2b9e-3d4a-4c5b-8e7f-0a1b2c3d4e5f"})"},
      {"PostAuthDeviceCodeWithBody",
       [] { return NewPostAuthDeviceCodeRequestWithBody(kServer, "application/x-raw", "{not json"); }, "POST",
       base + "/device-code", {{"Content-Type", "application/x-raw"}}, "{not json"},
      {"PostAuthDeviceToken", [] { return NewPostAuthDeviceTokenRequest(kServer, deviceToken); }, "POST",
       base + "/device-token", kJson, R"({"device_code":"dc-1"})"},
      {"PostAuthDeviceTokenWithBody", [] { return NewPostAuthDeviceTokenRequestWithBody(kServer, "", ""); },
       "POST", base + "/device-token", {{"Content-Type", ""}}, ""},
      {"PostAuthDeviceApprove", [] { return NewPostAuthDeviceApproveRequest(kServer, approve); }, "POST",
       base + "/device/approve", kJson, R"({"user_code":"WXYZ-1234"})"},
      {"PostAuthDeviceApproveWithBody",
       [] { return NewPostAuthDeviceApproveRequestWithBody(kServer, "application/json", "{}"); }, "POST",
       base + "/device/approve", kJson, "{}"},
      {"PostAuthServiceToken", [] { return NewPostAuthServiceTokenRequest(kServer, service); }, "POST",
       base + "/service/token", kJson,
       R"({"client_id":"svc","client_secret":"s3cr\u003ct\u003e","grant_type":"client_credentials"})"},
      {"PostAuthServiceTokenWithBody",
       [] { return NewPostAuthServiceTokenRequestWithBody(kServer, "text/plain; charset=utf-8", "x"); }, "POST",
       base + "/service/token", {{"Content-Type", "text/plain; charset=utf-8"}}, "x"},
      {"PostAuthSignIn", [] { return NewPostAuthSignInRequest(kServer, signIn); }, "POST", base + "/sign-in",
       kJson, "{}"},
      {"PostAuthSignInWithBody", [] { return NewPostAuthSignInRequestWithBody(kServer, "application/json", ""); },
       "POST", base + "/sign-in", kJson, ""},
      // A POST without body: no body and no content type.
      {"PostAuthSignOutGlobal", [] { return NewPostAuthSignOutGlobalRequest(kServer); }, "POST",
       base + "/sign-out/global", {}, std::nullopt},
      {"GetAuthTokens", [] { return NewGetAuthTokensRequest(kServer); }, "GET", base + "/tokens", {},
       std::nullopt},
      {"PostAuthTokens", [] { return NewPostAuthTokensRequest(kServer, issue); }, "POST", base + "/tokens", kJson,
       R"({"env_prefix":"dev","identity_ref":"user:6f1c2b9e-3d4a-4c5b-8e7f-0a1b2c3d4e5f","ttl_seconds":0})"},
      {"PostAuthTokens without ttl", [] { return NewPostAuthTokensRequest(kServer, issueNoTtl); }, "POST",
       base + "/tokens", kJson, R"({"env_prefix":"prod","identity_ref":"service:x"})"},
      {"PostAuthTokensWithBody", [] { return NewPostAuthTokensRequestWithBody(kServer, "application/json", "[]"); },
       "POST", base + "/tokens", kJson, "[]"},
      {"DeleteAuthTokenByID", [] { return NewDeleteAuthTokenByIDRequest(kServer, kId); }, "DELETE",
       base + "/tokens/6f1c2b9e-3d4a-4c5b-8e7f-0a1b2c3d4e5f", {}, std::nullopt},
      {"PostAuthTokenRotate", [] { return NewPostAuthTokenRotateRequest(kServer, kId); }, "POST",
       base + "/tokens/6f1c2b9e-3d4a-4c5b-8e7f-0a1b2c3d4e5f/rotate", {}, std::nullopt},
      {"DeleteAuthSession", [] { return NewDeleteAuthSessionRequest(kServer); }, "DELETE", base + "/whoami", {},
       std::nullopt},
      {"GetAuthWhoami", [] { return NewGetAuthWhoamiRequest(kServer); }, "GET", base + "/whoami", {},
       std::nullopt},
  };
}

TEST(AuthenticationBuilders, BuildTheExactRequests) {
  for (const Golden& g : authenticationOperations()) {
    SCOPED_TRACE(g.name);
    auto r = g.build();
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(r->method, g.method);
    EXPECT_EQ(r->url, g.url);
    EXPECT_EQ(r->header.all(), g.header);
    EXPECT_EQ(r->body, g.body);
    EXPECT_FALSE(r->ctx.cancelled());
  }
}

// A parameter record of the test's own, bound by the same tables the
// generated builders use.
struct Filters {
  std::optional<std::string> Text{};
  std::optional<codec::Uuid> Id{};
  std::optional<std::int32_t> Limit{};
  std::optional<std::int64_t> Version{};
  std::optional<bool> Deep{};
  std::optional<codec::Time> At{};
  std::optional<ApprovalState> Status{};
  std::optional<codec::Time> SentAt{};
  std::optional<std::string> LastEventId{};
  std::optional<std::string> ContentType{};
};

constexpr ParamDesc kFilters[] = {
    queryParam<&Filters::Text>("text"),
    queryParam<&Filters::Id>("id"),
    queryParam<&Filters::Limit>("limit"),
    queryParam<&Filters::Version>("version"),
    queryParam<&Filters::Deep>("deep"),
    queryParam<&Filters::At>("at"),
    queryParam<&Filters::Status>("status"),
    headerParam<&Filters::SentAt>("X-Korvane-Sent-At"),
    headerParam<&Filters::LastEventId>("Last-Event-ID"),
    headerParam<&Filters::ContentType>("content-type"),
};

constexpr Operation kList{"GET", "/v1/things"};
constexpr Operation kItem{"PUT", "/v1/things/{name}/parts/{seq}"};

std::string query(const Filters& f) {
  auto r = buildRequest("http://cp.example/", kList, {}, bindParams(&f, kFilters));
  return r.has_value() ? r->url.substr(std::string("http://cp.example/v1/things").size()) : "error: " + r.error().text();
}

TEST(GenericBuilder, QueryTextFormsAndOrder) {
  const codec::Time halfSecond(1700000000, 500000000, 0);
  const codec::Time plus2(1700000000, 0, 2 * 3600);
  struct Row {
    std::string name;
    Filters f;
    std::string want;
  };
  const std::vector<Row> rows = {
      {"nothing set", {}, ""},
      {"empty text is set", {.Text = ""}, "?text="},
      {"text escaped", {.Text = "a b&c+d"}, "?text=a+b%26c%2Bd"},
      {"integers and booleans",
       {.Limit = -5, .Version = 9007199254740993, .Deep = true},
       "?deep=true&limit=-5&version=9007199254740993"},
      {"uuid", {.Id = kId}, "?id=6f1c2b9e-3d4a-4c5b-8e7f-0a1b2c3d4e5f"},
      {"time with half a second", {.At = halfSecond}, "?at=2023-11-14T22%3A13%3A20.5Z"},
      {"time with offset", {.At = plus2}, "?at=2023-11-15T00%3A13%3A20%2B02%3A00"},
      {"enum text as held, member or not", {.Status = ApprovalState("Pending Approval")},
       "?status=Pending+Approval"},
      {"keys sorted whatever the record order",
       {.Text = "t", .Id = kId, .Limit = 1, .Status = ApprovalStatePendingApproval},
       "?id=6f1c2b9e-3d4a-4c5b-8e7f-0a1b2c3d4e5f&limit=1&status=pending-approval&text=t"},
      // Header fields never reach the query.
      {"headers only", {.LastEventId = "1"}, ""},
  };
  for (const auto& row : rows) EXPECT_EQ(query(row.f), row.want) << row.name;
}

TEST(GenericBuilder, HeaderParametersAreSetUnescapedUnderCanonicalNames) {
  Filters f;
  f.SentAt = codec::Time(1700000000, 250000000, -(5 * 3600 + 30 * 60));
  f.LastEventId = "a b%2F";
  f.ContentType = "application/merge-patch+json";
  auto r = buildRequestWithBody("http://cp.example/", kList, {}, bindParams(&f, kFilters), "application/json", "{}");
  ASSERT_TRUE(r.has_value());
  // The header parameter replaces the content type set before it.
  EXPECT_EQ(r->header.all(), (HeaderList{{"X-Korvane-Sent-At", "2023-11-14T16:43:20.25-05:30"},
                                         {"Last-Event-Id", "a b%2F"},
                                         {"Content-Type", "application/merge-patch+json"}}));
  // Without the record neither query nor header parameters are sent.
  auto bare = buildRequestWithBody("http://cp.example/", kList, {}, bindParams<Filters>(nullptr, kFilters), "", "");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->url, "http://cp.example/v1/things");
  EXPECT_EQ(bare->header.all(), (HeaderList{{"Content-Type", ""}}));
}

TEST(GenericBuilder, PathValuesStayInTheirSegments) {
  struct Row {
    std::string value;
    std::string want;
  };
  const std::vector<Row> rows = {
      {"a/b c", "/v1/things/a%2Fb%20c/parts/42"},
      {"\xc3\xbc", "/v1/things/%C3%BC/parts/42"},
      {"$&+:=@-._~", "/v1/things/$&+:=@-._~/parts/42"},
      {"?;,%", "/v1/things/%3F%3B%2C%25/parts/42"},
      {"...", "/v1/things/.../parts/42"},
      {"a..b", "/v1/things/a..b/parts/42"},
      {"..a", "/v1/things/..a/parts/42"},
      {"", "/v1/things//parts/42"},
  };
  for (const auto& row : rows) {
    auto r = buildRequest("http://cp.example", kItem, {row.value, std::int64_t{42}}, {});
    ASSERT_TRUE(r.has_value()) << row.value;
    EXPECT_EQ(r->url, "http://cp.example" + row.want);
  }
  auto neg = buildRequest("http://cp.example", kItem, {"x", std::int64_t{-9223372036854775807 - 1}}, {});
  ASSERT_TRUE(neg.has_value());
  EXPECT_EQ(neg->url, "http://cp.example/v1/things/x/parts/-9223372036854775808");
}

TEST(GenericBuilder, DotSegmentsAreRefusedBeforeTheServerIsParsed) {
  for (const std::string dots : {".", ".."}) {
    auto r = buildRequest("http://[::1", kItem, {dots, 1}, {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "path parameter \"" + dots + "\" would not stay in its own path segment");
  }
}

TEST(GenericBuilder, TypedBodiesAreEncodedBeforeAnyUrlWork) {
  // The encoder's error comes first, even where the path value and the
  // server would fail too.
  AlertRuleCreate rule;
  rule.Threshold = std::nan("");
  auto nan = NewCreateAlertRuleRequest("http://[::1", kDomain, rule);
  ASSERT_FALSE(nan.has_value());
  EXPECT_EQ(nan.error().text(), "json: unsupported value: NaN");
  rule.Threshold = -HUGE_VAL;
  auto inf = NewCreateAlertRuleRequest(kServer, kDomain, rule);
  ASSERT_FALSE(inf.has_value());
  EXPECT_EQ(inf.error().text(), "json: unsupported value: -Inf");
  // An encodable body over a bad server fails with the parse error.
  rule.Threshold = 0.5;
  auto bad = NewCreateAlertRuleRequest("http://[::1", kDomain, rule);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), R"(parse "http://[::1": missing ']' in host)");
}

}  // namespace
}  // namespace ondrik::client
