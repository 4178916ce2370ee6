// The generated data model as the commands use it: the authentication
// records read and written through their field tables, and the
// enumerations' Valid.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pkg/openapi/v1/client/client.h"

namespace ondrik::client {
namespace {

TEST(AuthenticationRecords, WriteByPresence) {
  EXPECT_EQ(codec::encodeJson(DeviceTokenRequest{std::nullopt, "dc"}).value(), R"({"device_code":"dc"})");
  APITokenIssueRequest issue;
  issue.EnvPrefix = APITokenIssueRequestEnvPrefixStage;
  issue.IdentityRef = "service:x";
  EXPECT_EQ(codec::encodeJson(issue).value(), R"({"env_prefix":"stage","identity_ref":"service:x"})");
  issue.TtlSeconds = 0;
  EXPECT_EQ(codec::encodeJson(issue).value(), R"({"env_prefix":"stage","identity_ref":"service:x","ttl_seconds":0})");
  // A required enumeration never set goes out as the empty text.
  EXPECT_EQ(codec::encodeJson(ServiceTokenRequest{}).value(), R"({"grant_type":""})");
}

TEST(AuthenticationRecords, ReadLeniently) {
  Whoami w;
  ASSERT_TRUE(codec::decodeJson(R"({"Subject":"u1","PRINCIPAL_TYPE":"robot","extra":[1,2],"amr":["pwd"]})", w)
                  .has_value());
  EXPECT_EQ(w.Subject, "u1");
  // Any text is kept; Valid tells it is no member.
  EXPECT_EQ(w.PrincipalType.value, "robot");
  EXPECT_FALSE(w.PrincipalType.Valid());
  EXPECT_FALSE(w.DomainId.has_value());
  EXPECT_EQ(w.Amr, std::vector<std::string>{"pwd"});

  DeviceCodeResponse dc;
  ASSERT_TRUE(codec::decodeJson(R"({"Device_Code":"abc","interval":5})", dc).has_value());
  EXPECT_EQ(dc.DeviceCode, "abc");
  EXPECT_EQ(dc.Interval, 5);

  std::vector<APITokenSummary> tokens;
  EXPECT_FALSE(codec::decodeJson(R"({"items":[]})", tokens).has_value());
  ASSERT_TRUE(codec::decodeJson(
                  R"([{"id":"6F1C2B9E-3D4A-4C5B-8E7F-0A1B2C3D4E5F","created_at":"2024-01-02T03:04:05.500+02:00"}])",
                  tokens)
                  .has_value());
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].Id.str(), "6f1c2b9e-3d4a-4c5b-8e7f-0a1b2c3d4e5f");
  EXPECT_EQ(tokens[0].CreatedAt.str(), "2024-01-02T03:04:05.5+02:00");
  EXPECT_FALSE(tokens[0].LastUsedAt.has_value());
}

TEST(Enumerations, ValidTakesExactMembersOnly) {
  struct Case {
    std::string name;
    bool got;
    bool want;
  };
  const std::vector<Case> cases = {
      {"gt AlertComparator", AlertComparator("gt").Valid(), true},
      {"gte AlertComparator", AlertComparator("gte").Valid(), true},
      {"GT AlertComparator", AlertComparator("GT").Valid(), false},
      {"' gt' AlertComparator", AlertComparator(" gt").Valid(), false},
      {"'gt ' AlertComparator", AlertComparator("gt ").Valid(), false},
      {"g AlertComparator", AlertComparator("g").Valid(), false},
      {"gtt AlertComparator", AlertComparator("gtt").Valid(), false},
      {"empty AlertComparator", AlertComparator("").Valid(), false},
      {"Ready ProvisionedResourcePhase", ProvisionedResourcePhase("Ready").Valid(), true},
      {"ready ProvisionedResourcePhase", ProvisionedResourcePhase("ready").Valid(), false},
      {"READY ProvisionedResourcePhase", ProvisionedResourcePhase("READY").Valid(), false},
      {"P3 BackupPriority", BackupPriority("P3").Valid(), true},
      {"p0 BackupPriority", BackupPriority("p0").Valid(), false},
      {"P4 BackupPriority", BackupPriority("P4").Valid(), false},
      {"all ListInvitationsParamsStatus", ListInvitationsParamsStatus("all").Valid(), true},
      {"all InvitationStatus", InvitationStatus("all").Valid(), false},
      {"degraded IdPBindingResponseStatus", IdPBindingResponseStatus("degraded").Valid(), true},
      {"degraded IdPBindingStatusRequestStatus", IdPBindingStatusRequestStatus("degraded").Valid(), false},
      {"service-identity IdentityKind", IdentityKind("service-identity").Valid(), true},
      {"service_identity IdentityKind", IdentityKind("service_identity").Valid(), false},
      {"service_identity GroupMembershipRequestPrincipalKind",
       GroupMembershipRequestPrincipalKind("service_identity").Valid(), true},
      {"service-identity GroupMembershipRequestPrincipalKind",
       GroupMembershipRequestPrincipalKind("service-identity").Valid(), false},
      {"jwt-bearer ServiceTokenRequestGrantType",
       ServiceTokenRequestGrantType("urn:ietf:params:oauth:grant-type:jwt-bearer").Valid(), true},
      {"jwt prefix ServiceTokenRequestGrantType",
       ServiceTokenRequestGrantType("urn:ietf:params:oauth:grant-type").Valid(), false},
      {"denied RebacCheckResponseDecision", RebacCheckResponseDecision("denied").Valid(), true},
      {"maybe RebacCheckResponseDecision", RebacCheckResponseDecision("maybe").Valid(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  // Named constants hold the member texts.
  EXPECT_EQ(ApprovalStatePendingApproval.value, "pending-approval");
  EXPECT_EQ(ServiceTokenRequestGrantTypeUrnIetfParamsOauthGrantTypeJwtBearer.value,
            "urn:ietf:params:oauth:grant-type:jwt-bearer");
  // They convert to their enumeration and compare with its values.
  EXPECT_TRUE(ServiceTokenRequestGrantType(ServiceTokenRequestGrantTypeClientCredentials).Valid());
  EXPECT_TRUE(RebacCheckResponseDecision("denied") == RebacCheckResponseDecisionDenied);
  EXPECT_FALSE(RebacCheckResponseDecisionDenied == RebacCheckResponseDecision("Denied"));
  const std::optional<ApprovalState> state = ApprovalStatePendingApproval;
  EXPECT_TRUE(state == ApprovalStatePendingApproval);
}

}  // namespace
}  // namespace ondrik::client
