// Command lines that must fail on their own: the flags, arguments or files
// are refused before anything reaches the control plane.
//
//   testkit::expectLocalFaults({
//       {"bad identifier", {"project", "get", "p-1"}, 1, testkit::badUuidLine("id", "p-1")},
//       {{"project", "delete", id}, "ondrik: project delete: refusing without --yes (destructive operation)\n"},
//   });
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testkit/run_cli.h"

namespace ondrik::testkit {

// One row: a name (or none: the command line names the case), the command
// line, the exit status (or none: the table's) and the whole of standard
// error.
struct LocalFault {
  LocalFault(std::string name, std::vector<std::string> args, int status, std::string err)
      : name(std::move(name)), args(std::move(args)), status(status), err(std::move(err)) {}
  LocalFault(std::string name, std::vector<std::string> args, std::string err)
      : name(std::move(name)), args(std::move(args)), err(std::move(err)) {}
  LocalFault(std::vector<std::string> args, int status, std::string err)
      : args(std::move(args)), status(status), err(std::move(err)) {}
  LocalFault(std::vector<std::string> args, std::string err) : args(std::move(args)), err(std::move(err)) {}

  std::string name;
  std::vector<std::string> args;
  std::optional<int> status;
  std::string err;
};

// expectRefusedLocally for each case, under its name; `status` is the exit
// status of the rows that give none.
inline void expectLocalFaults(const std::vector<LocalFault>& cases, int status = 1) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRefusedLocally(c.args, c.status.value_or(status), c.err);
  }
}

}  // namespace ondrik::testkit
