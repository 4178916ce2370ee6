// Clouds and Cloud Credentials as the control plane sends them, and the
// command lines that ask for them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tests/testkit/ids.h"

namespace ondrik::cloudtest {

// Keeps the ids, paths, server answers and expected tables of the cloud tests together, so that
// what the fake sends and what the command must print can be compared by eye. The tables are
// written by hand to match cloudJson(kCloudId, "prod") and cloudCredentialJson(kCredentialId); a
// change to a value on one side needs the same change on the other.
inline constexpr std::string_view kCloudId = testkit::kId;
inline constexpr std::string_view kCredentialId = "5f0c2a1e-8b7d-4c3a-9e2f-1a2b3c4d5e6f";

inline const std::string kCloudsPath = "/v1/clouds";
inline const std::string kCloudPath = "/v1/clouds/" + std::string(kCloudId);
// Built from kCloudPath, so it must stay below it: these strings are initialised in the order they
// are defined.
inline const std::string kCloudCredentialsPath = kCloudPath + "/cloud-credentials";
inline const std::string kCredentialPath = "/v1/cloud-credentials/" + std::string(kCredentialId);

// One Cloud, created at 2026-06-19T13:41:52.5+02:00.
inline std::string cloudJson(std::string_view id, std::string_view slug, std::string_view endpoint = R"({"region":"eu"})") {
  // Doubled braces stand for literal ones in the format string. The endpoint goes in without
  // quotes and must itself be valid JSON, such as {} or null. The placeholders take endpoint, id,
  // slug, which isn't the order of the parameters.
  return fmt::format(
      R"({{"created_at":"2026-06-19T13:41:52.5+02:00","display_name":"Prod account","endpoint":{},)"
      R"("external_id":"123456789012","id":"{}","provider":"aws","region_defaults":null,"slug":"{}",)"
      R"("updated_at":"2026-06-20T08:00:00Z","unknown_key":true}})",
      endpoint, id, slug);
}

inline const std::string kCloudHeader = "ID                                    SLUG  PROVIDER  EXTERNAL_ID   DISPLAY_NAME  CREATED_AT\n";
// The time is shown in UTC without its fraction: 13:41:52.5+02:00 becomes 11:41:52Z.
inline const std::string kCloudRow = "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  prod  aws       123456789012  Prod account  2026-06-19T11:41:52Z\n";

// One Cloud Credential of kCloudId, expiring at 2026-09-01T00:00:00.75Z.
inline std::string cloudCredentialJson(std::string_view id, std::string_view status = "active") {
  return fmt::format(
      R"({{"cloud_id":"{}","created_at":"2026-06-19T13:41:52Z","display_name":"deploy key",)"
      R"("expires_at":"2026-09-01T00:00:00.75Z","id":"{}","status":"{}","updated_at":"2026-06-20T08:00:00Z",)"
      R"("version":7}})",
      kCloudId, id, status);
}

// The expiry 00:00:00.75Z appears as 00:00:00Z, so the fraction is cut off and not rounded up.
inline const std::string kCloudCredentialTable =
    "ID                                    CLOUD_ID                              DISPLAY_NAME  STATUS  VERSION  EXPIRES_AT\n"
    "5f0c2a1e-8b7d-4c3a-9e2f-1a2b3c4d5e6f  0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  deploy key    active  7        2026-09-01T00:00:00Z\n";

// head is taken by value, so the flags can be appended to it without touching the caller's list.
inline std::vector<std::string> args(std::vector<std::string> head, const std::vector<std::string>& extra) {
  head.insert(head.end(), extra.begin(), extra.end());
  return head;
}

}  // namespace ondrik::cloudtest
