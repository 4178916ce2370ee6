// Command lines that must fail on their own: the flags, arguments or files
// are refused before anything reaches the control plane.
//
//   testkit::expectLocalFaults({
//       {"bad identifier", {"project", "get", "p-1"}, 1, "ondrik: id: invalid UUID length: 3\n"},
//   });
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testkit/run_cli.h"

namespace ondrik::testkit {

struct LocalFault {
  std::string name;
  std::vector<std::string> args;
  int status = 1;
  std::string err;  // the whole of standard error
};

// expectRefusedLocally for each case, under its name.
inline void expectLocalFaults(const std::vector<LocalFault>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRefusedLocally(c.args, c.status, c.err);
  }
}

}  // namespace ondrik::testkit
