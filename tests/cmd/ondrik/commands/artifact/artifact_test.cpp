// artifact list, get and get-signature against the fake control plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

// created_at carries half a second and a +02:00 offset, so the table and the JSON must differ: the
// table converts to UTC and drops the fraction, 13:41:52.5+02:00 becoming 11:41:52Z, while the
// JSON output repeats the text as received.
const std::string kRelease =
    R"({"architectures":[{"architecture":"amd64","checksum":"sha256:aa"}],"created_at":"2026-06-19T13:41:52.5+02:00",)"
    R"("support_status":"supported","updated_at":"2026-06-20T08:00:00Z","verdict":"verified","version":"1.4.2"})";
// No times at all, and a status outside the known set, printed as received.
const std::string kBare = R"({"support_status":"sunset","verdict":"unverified","version":"1.3.0"})";

// A column is as wide as its widest cell plus two spaces, so this header fits only a table holding
// cells of these widths: VERDICT is padded to 12 for "unverified" and CREATED_AT to 22 for a
// 20-character time.
const std::string kArtifactHeader = "VERSION  SUPPORT_STATUS  VERDICT     CREATED_AT            UPDATED_AT\n";

// The Authorization headers a request carried, whatever their letter case.
std::vector<std::string> authorizations(const testkit::Request& req) {
  // Repeated headers stay separate entries, so a test that compares the whole vector notices a
  // token sent twice as well as one not sent.
  std::vector<std::string> out;
  for (const auto& [k, v] : req.headers) {
    std::string lower = k;
    // std::tolower is undefined for negative values other than EOF, so the lambda takes the
    // character as unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (lower == "authorization") out.push_back(v);
  }
  return out;
}

TEST(ArtifactList, PrintsOneRowPerReleaseWithDashesForMissingTimes) {
  FakeControlPlane api;
  // The answer offers a further page, but without --all the command must stop after one request
  // and leave the cursor out of the table.
  api.on("GET", "/v1/artifacts/nodrune", json(200, R"({"items":[)" + kRelease + "," + kBare + R"(],"next_cursor":"n"})"));
  auto res = runCli(api, {"artifact", "list"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kArtifactHeader +
                         "1.4.2    supported       verified    2026-06-19T11:41:52Z  2026-06-20T08:00:00Z\n"
                         "1.3.0    sunset          unverified  -                     -\n");
  EXPECT_EQ(res.err, "");
  // ASSERT, not EXPECT: the lines below index the first request and would read past the end if
  // none was recorded.
  ASSERT_EQ(api.requests().size(), 1u);
  EXPECT_EQ(api.requests()[0].rawQuery, "");
  EXPECT_EQ(authorizations(api.requests()[0]), std::vector<std::string>{"Bearer " + testkit::kTestToken});
}

TEST(ArtifactGet, SendsTheVersionAsOneEscapedSegment) {
  FakeControlPlane api;
  // The slash becomes %2F and the space %20. An unescaped slash would split the version into two
  // path segments and ask for another resource.
  api.on("GET", "/v1/artifacts/nodrune/1.4.2%2Frc%201", json(200, kRelease));
  auto res = runCli(api, {"--output", "json", "artifact", "get", "1.4.2/rc 1"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "{\n"
            "  \"architectures\": [\n"
            "    {\n"
            "      \"architecture\": \"amd64\",\n"
            "      \"checksum\": \"sha256:aa\"\n"
            "    }\n"
            "  ],\n"
            "  \"created_at\": \"2026-06-19T13:41:52.5+02:00\",\n"
            "  \"support_status\": \"supported\",\n"
            "  \"updated_at\": \"2026-06-20T08:00:00Z\",\n"
            "  \"verdict\": \"verified\",\n"
            "  \"version\": \"1.4.2\"\n"
            "}\n");
  ASSERT_EQ(api.requests().size(), 1u);
  EXPECT_EQ(api.requests()[0].path, "/v1/artifacts/nodrune/1.4.2%2Frc%201");
  EXPECT_EQ(authorizations(api.requests()[0]).size(), 1u);
}

// Bytes no text layer would leave alone: a NUL, invalid UTF-8, a carriage
// return, and no newline at the end.
const std::string kBundle = std::string("{\"mediaType\":\"sigstore\"}\0\xff\xfe\r\n\x80tail", 24 + 10);

TEST(ArtifactGetSignature, PassesTheBundleThroughWhateverTheOutputFormat) {
  for (const char* format : {"text", "json", "yaml"}) {
    // A new control plane for each format keeps the expected count of requests at one in every
    // round.
    FakeControlPlane api;
    api.on("GET", "/v1/artifacts/nodrune/1.4.2/sigstore", testkit::raw(200, "application/octet-stream", kBundle));
    auto res = runCli(api, {"--output", format, "artifact", "get-signature", "1.4.2"});
    EXPECT_EQ(res.status, 0) << format << ": " << res.err;
    // std::string compares over its full length, so the bytes after the NUL count too; kBundle is
    // 24 + 10 = 34 bytes long.
    EXPECT_EQ(res.out, kBundle) << format;
    EXPECT_EQ(res.err, "") << format;
    ASSERT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(authorizations(api.requests()[0]), std::vector<std::string>{"Bearer " + testkit::kTestToken}) << format;
  }
}

TEST(ArtifactGetSignature, OneAuthorizationHeaderWithTheTrimmedToken) {
  FakeControlPlane api;
  api.on("GET", "/v1/artifacts/nodrune/1.4.2/sigstore", testkit::raw(200, "application/octet-stream", "b"));
  // The line break at the end of the token must go before the header is built, since a header
  // value cannot contain one.
  auto res = runCli(api, {"artifact", "get-signature", "1.4.2"}, {{"KORVANE_TOKEN", "tok-123\n"}});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "b");
  ASSERT_EQ(api.requests().size(), 1u);
  EXPECT_EQ(authorizations(api.requests()[0]), std::vector<std::string>{"Bearer tok-123"});
}

TEST(ArtifactGetSignature, BodiesAtTheEdges) {
  struct Case {
    const char* name;
    testkit::Answer answer;
    int status;
    std::string out;
    std::string err;
  };
  // 1024 * 1024 = 1048576 bytes, the largest bundle the command still writes.
  const std::string whole(1048576, 'x');
  const std::string refused =
      "ondrik: artifact get-signature: the bundle exceeds the 1048576-byte limit; nothing written\n";
  const Case cases[] = {
      {"an empty bundle writes nothing", testkit::empty(200), 0, "", ""},
      {"a bundle of exactly 1 MiB is written whole", testkit::raw(200, "application/octet-stream", whole), 0, whole,
       ""},
      // A cut bundle would not verify: nothing is written rather than a part.
      {"one byte beyond 1 MiB is refused", testkit::raw(200, "application/octet-stream", whole + "y"), 1, "",
       refused},
      {"far beyond 1 MiB is refused", testkit::raw(200, "application/octet-stream", whole + whole + whole), 1, "",
       refused},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("GET", "/v1/artifacts/nodrune/1.4.2/sigstore", c.answer);
    auto res = runCli(api, {"artifact", "get-signature", "1.4.2"});
    EXPECT_EQ(res.status, c.status) << c.name;
    EXPECT_EQ(res.out.size(), c.out.size()) << c.name;
    // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of x; the size
    // check above gives the useful numbers.
    EXPECT_TRUE(res.out == c.out) << c.name;
    EXPECT_EQ(res.err, c.err) << c.name;
  }
}

}  // namespace
}  // namespace ondrik
