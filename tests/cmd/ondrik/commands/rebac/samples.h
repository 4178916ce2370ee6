// ReBAC answers as the control plane sends them, and the command lines that
// ask for them.
#pragma once

#include <string>
#include <vector>

namespace ondrik::rebactest {

inline const std::string kCheckPath = "/v1/authz/check";
inline const std::string kLookupResourcesPath = "/v1/authz/lookup-resources";
inline const std::string kLookupSubjectsPath = "/v1/authz/lookup-subjects";

inline std::vector<std::string> checkArgs(std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"rebac", "check", "--subject", "user:u-1", "--relation", "viewer",
                                "--resource", "project:p-1"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// With the output format in front of the family word.
inline std::vector<std::string> withOutput(const std::string& format, std::vector<std::string> args) {
  args.insert(args.begin(), {"--output", format});
  return args;
}

}  // namespace ondrik::rebactest
