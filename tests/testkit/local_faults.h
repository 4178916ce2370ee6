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

#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/run_cli.h"

namespace ondrik::testkit {

struct LocalFault {
  std::string name;
  std::vector<std::string> args;
  int status = 1;
  std::string err;  // the whole of standard error
};

// Runs each case against a fresh fake control plane with nothing scripted:
// its exit status and standard error as given, nothing on standard output,
// no request received.
inline void expectLocalFaults(const std::vector<LocalFault>& cases) {
  for (const auto& c : cases) {
    FakeControlPlane api;
    auto res = runCli(c.args);
    EXPECT_EQ(res.status, c.status) << c.name;
    EXPECT_EQ(res.err, c.err) << c.name;
    EXPECT_EQ(res.out, "") << c.name;
    EXPECT_TRUE(api.requests().empty()) << c.name;
  }
}

}  // namespace ondrik::testkit
