// restore plan against the fake control plane.
#include <gtest/gtest.h>

#include <string>

#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

const std::string kPath = "/v1/platform/backup/restore-plan";

// The orders arrive as 2, 1, 2 and must print as 2, 1, 2. Sorting by order, or grouping the two
// steps that share order 2, would fail here.
TEST(RestorePlan, StepsInTheOrderReceived) {
  FakeControlPlane api;
  api.on("GET", kPath,
         json(200, R"({"sequence":[{"action":"restore vault snapshot","name":"vault","order":2,"verify":"unseal"},)"
                   R"({"action":"replay WAL","name":"postgres","order":1,"verify":"row counts"},)"
                   R"({"action":"redeploy","name":"api","order":2,"verify":"healthz"}]})"));
  auto res = runCli(api, {"restore", "plan"});
  EXPECT_EQ(res.status, 0) << res.err;
  // Each column but the last is padded to its widest cell plus two spaces: "postgres" has 8
  // characters, so NAME takes 10.
  EXPECT_EQ(res.out,
            "ORDER  NAME      ACTION                  VERIFY\n"
            "2      vault     restore vault snapshot  unseal\n"
            "1      postgres  replay WAL              row counts\n"
            "2      api       redeploy                healthz\n");
}

}  // namespace
}  // namespace ondrik
