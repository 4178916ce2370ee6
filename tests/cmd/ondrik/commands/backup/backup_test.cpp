// backup catalog against the fake control plane.
#include <gtest/gtest.h>

#include <string>

#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/json_text.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

const std::string kPath = "/v1/platform/backup/catalog";
// The second entry has empty notes and a restore step that skips from 1 to 3, so the table has to
// show the received values, not a count of its rows.
const std::string kCatalog =
    R"({"entries":[{"cadence":"hourly","method":"wal-g","notes":"PITR 7d","priority":"P0","restore_step":1,)"
    R"("retention":"30d","store":"postgres"},{"cadence":"daily","method":"snapshot","notes":"","priority":"P9",)"
    R"("restore_step":3,"retention":"7d","store":"vault"}],)"
    R"("exclusions":[{"name":"cache","rationale":"rebuilt","recovery_path":"warm-up"}],)"
    R"("targets":[{"plane":"control","rpo":"15m","rto":"1h"}]})";

TEST(BackupCatalog, TextShowsTheEntriesOnly) {
  // Widths follow the cells: with "postgres" in the table STORE takes 8 + 2 characters, without
  // rows it shrinks to 5 + 2. An empty NOTES cell prints nothing, but the padding of RESTORE_STEP
  // before it stays, hence the trailing spaces in the vault row.
  testkit::expectRuns({
      {.name = "two entries",
       .args = {"backup", "catalog"},
       .answers = {{"GET", kPath, json(200, kCatalog)}},
       .out = "STORE     METHOD    CADENCE  RETENTION  PRIORITY  RESTORE_STEP  NOTES\n"
              "postgres  wal-g     hourly   30d        P0        1             PITR 7d\n"
              "vault     snapshot  daily    7d         P9        3             \n"},
      {.name = "no entries: the header alone",
       .args = {"backup", "catalog"},
       .answers = {{"GET", kPath, json(200, R"({"entries":[],"exclusions":[],"targets":[]})")}},
       .out = "STORE  METHOD  CADENCE  RETENTION  PRIORITY  RESTORE_STEP  NOTES\n"},
  });
}

TEST(BackupCatalog, JsonShowsAllThreeLists) {
  // Exclusions and targets appear in this format only; the text table above leaves them out.
  FakeControlPlane api;
  api.on("GET", kPath, json(200, kCatalog));
  auto res = runCli(api, {"--output", "json", "backup", "catalog"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.err, "");
  // The whole catalog, every member of every list as the server sent it.
  ASSERT_TRUE(testkit::isJson(res.out)) << res.out;
  // Compared as JSON values, so indentation is not pinned here.
  EXPECT_TRUE(testkit::sameJson(res.out, kCatalog)) << res.out;
}

}  // namespace
}  // namespace ondrik
