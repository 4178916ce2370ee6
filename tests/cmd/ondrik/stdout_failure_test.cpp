// The real executable with standard output on a full device: whatever the
// command writes there, a write that fails ends the run with status 1 and
// the output error, never a silent success.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/domain/samples.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/ids.h"
#include "tests/testkit/issued_session.h"
#include "tests/testkit/process.h"

namespace ondrik {
namespace {

// Runs the built executable once for each case with standard output opened on /dev/full, a device
// that refuses writes as if it had no space left, then checks the exit status and the exact text
// on standard error. A new fake control plane with the same canned answers serves each case, so
// commands that call the API get a good answer and have something to write. The cases cover help,
// version, a completion script, rendered payloads, raw documents and text laid out by a verb.
constexpr const char* kDomainId = testkit::kId;
constexpr const char* kResourceId = "7d444840-9dc0-11d1-b245-5ffdce74fad2";

TEST(StdoutFailure, AFullStandardOutputFailsTheRun) {
  // The line shared by the cases that add no context of their own; the others spell out their
  // longer text in the table.
  const std::string lost = "ondrik: output: write failed\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"--version", {"--version"}, lost},
      {"help", {"help"}, lost},
      {"--help", {"domain", "--help"}, lost},
      {"a group's help", {"signing"}, lost},
      {"a completion script", {"completion", "bash"}, "ondrik: completion: write bash script failed\n"},
      {"a rendered payload", {"domain", "get", kDomainId}, lost},
      {"a rendered payload, json", {"--output", "json", "domain", "get", kDomainId}, lost},
      {"a raw document", {"artifact", "get-signature", "1.4.2"},
       "ondrik: artifact get-signature: write: output: write failed\n"},
      {"a raw document, kubeconfig",
       {"kubeconfig", "--project-id", kDomainId, "--resource-id", kResourceId, "--impersonate-user", "u"},
       "ondrik: kubeconfig: write: output: write failed\n"},
      {"text a verb lays out, state", {"state", "get", "--node", kDomainId}, lost},
      {"the tcp-forward default runner",
       {"tcp-forward", "--project-id", kDomainId, "--resource-id", kResourceId, "--host", "db", "--port", "5432"},
       "ondrik: tcp-forward: output: write failed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::FakeControlPlane api;
    // Turns a fixed answer into a handler that ignores its request. The inner lambda captures the
    // answer by value, because the parameter is gone by the time a request arrives.
    const auto answer = [](testkit::Answer a) { return [a](const testkit::Request&) { return a; }; };
    api.always("GET", std::string("/v1/domains/") + kDomainId,
               answer(testkit::json(200, domaintest::domainJson(kDomainId, "acme"))));
    api.always("GET", "/v1/artifacts/nodrune/1.4.2/sigstore",
               answer(testkit::raw(200, "application/octet-stream", "bundle")));
    // The project in this path is kDomainId, the value that the kubeconfig and tcp-forward cases
    // pass as --project-id.
    api.always("POST", std::string("/v1/projects/") + kDomainId + "/sessions",
               answer(testkit::json(201, testkit::issuedSessionJson(testkit::listenerMember("10.1.2.3:7443"), "t"))));
    api.always("GET", std::string("/v1/nodes/") + kDomainId + "/state",
               answer(testkit::json(200, R"({"bridge":{"relay":{"enabled":true,"listen_port":3478}},)"
                                         R"("peers":[],"policy":{"fingerprint":"AQID","revision_id":)"
                                         R"("22222222-3333-4444-8555-666666666666"},"reachability":)"
                                         R"({"changed_at":"2026-06-19T11:41:52Z","state":"reachable"}})")));
    testkit::Spawned s;
    testkit::spawn(s, ONDRIK_EXE, c.args,
                   {"KORVANE_URL=" + api.url(), "KORVANE_TOKEN=t0ken", "NO_PROXY=127.0.0.1", "no_proxy=127.0.0.1"},
                   {.stdoutPath = "/dev/full"});
    EXPECT_EQ(testkit::waitExit(s), 1);
    // Equality rather than a search, so a second message or a partial one fails the case too.
    EXPECT_EQ(s.err(), c.err);
  }
}

}  // namespace
}  // namespace ondrik
