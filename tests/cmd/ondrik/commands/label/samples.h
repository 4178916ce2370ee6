// Label Definitions and Assignments as the control plane sends them, and
// the command lines that ask for them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tests/testkit/ids.h"

namespace ondrik::labeltest {

// Sample ids, request paths, JSON bodies and table text shared by the label tests. The paths and
// bodies are built from the same ids, so a command line using these constants matches the request
// and answer that go with it.
inline constexpr std::string_view kDefinitionId = testkit::kId;
inline constexpr std::string_view kScopeId = "5f0c2a1e-8b7d-4c3a-9e2f-1a2b3c4d5e6f";
inline constexpr std::string_view kObjectId = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d";

inline const std::string kDefinitionsPath = "/v1/label-definitions";
// Has to stay below kDefinitionsPath, as it is built from that string during start-up.
inline const std::string kDefinitionPath = kDefinitionsPath + "/" + std::string(kDefinitionId);
inline const std::string kPreviewPath = "/v1/labels/selectors/preview";
inline const std::string kNodeLabelsPath = "/v1/objects/node/" + std::string(kObjectId) + "/labels";

inline std::string definitionJson(std::string_view kinds = R"(["node","resource"])") {
  // Doubled braces print as single ones. The kinds go in as they are, so they must be valid JSON.
  return fmt::format(
      R"({{"applicable_kinds":{},"cardinality":1,"cloud_tag_propagation":false,"created_at":"2026-06-19T13:41:52Z",)"
      R"("created_by":"user","id":"{}","immutable":false,"local_key":"env","on_delete":"block",)"
      R"("qualified_key":"project/env","scope":"project","scope_id":"{}","updated_at":"2026-06-19T13:41:52Z",)"
      R"("value_schema":{{"kind":"enum","values":["dev","prod"]}}}})",
      kinds, kDefinitionId, kScopeId);
}

// Written out by hand for definitionJson() with its default kinds, so the id, scope, key and
// schema kind must be changed in both.
inline const std::string kDefinitionTable =
    "ID                                    SCOPE    QUALIFIED_KEY  TYPE  APPLICABLE_KINDS\n"
    "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  project  project/env    enum  node,resource\n";

// One Assignment on kObjectId whose value is the JSON text `value`.
inline std::string assignmentJson(std::string_view value) {
  // Empty text leaves the value key out, while the text null writes it as null. A string value
  // must bring its own quotes.
  return fmt::format(
      R"({{"assigned_at":"2026-06-19T13:41:52Z","assigned_by":"user:ops","definition_id":"{}",)"
      R"("object_id":"{}","object_kind":"node","qualified_key":"project/env"{}}})",
      kDefinitionId, kObjectId, value.empty() ? "" : fmt::format(R"(,"value":{})", value));
}

inline std::vector<std::string> args(std::vector<std::string> head, const std::vector<std::string>& extra) {
  head.insert(head.end(), extra.begin(), extra.end());
  return head;
}

}  // namespace ondrik::labeltest
