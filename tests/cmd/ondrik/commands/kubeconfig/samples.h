// The kubeconfig command's sample session and the document it must emit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tests/testkit/ids.h"
#include "tests/testkit/issued_session.h"

namespace ondrik::kubeconfigtest {

inline constexpr std::string_view kProjectId = testkit::kId;
inline constexpr std::string_view kResourceId = "7d444840-9dc0-11d1-b245-5ffdce74fad2";
inline constexpr std::string_view kEndpoint = "10.1.2.3:6443";
inline constexpr std::string_view kToken = "sess-0ne-t1me-T0KEN";
inline const std::string kSessionsPath = "/v1/projects/" + std::string(kProjectId) + "/sessions";

inline std::string issuedJson(std::string_view endpoint = kEndpoint, std::string_view token = kToken) {
  return testkit::issuedSessionJson(testkit::listenerMember(endpoint), token);
}

// The kubeconfig command line for the sample project and resource as user
// alice, then `extra`.
inline std::vector<std::string> kubeconfigArgs(std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"kubeconfig",         "--project-id", std::string(kProjectId), "--resource-id",
                                std::string(kResourceId), "--impersonate-user", "alice"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The document, with the server and token lines' values as YAML writes them.
inline std::string document(std::string_view serverYaml = "https://10.1.2.3:6443",
                            std::string_view tokenYaml = kToken) {
  return fmt::format(
      "apiVersion: v1\n"
      "kind: Config\n"
      "clusters:\n"
      "    - name: korvane\n"
      "      cluster:\n"
      "        server: {}\n"
      "users:\n"
      "    - name: korvane\n"
      "      user:\n"
      "        token: {}\n"
      "contexts:\n"
      "    - name: korvane\n"
      "      context:\n"
      "        cluster: korvane\n"
      "        user: korvane\n"
      "current-context: korvane\n",
      serverYaml, tokenYaml);
}

}  // namespace ondrik::kubeconfigtest
