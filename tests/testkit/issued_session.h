// The control plane's answer to an access-session request (IssueSession,
// 201), shared by the tests of ssh, kubeconfig and tcp-forward.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tests/testkit/fake_control_plane.h"

namespace ondrik::testkit {

// `listenerMember` is the listener_endpoint member with its trailing comma
// (empty: the key is left out); `token` goes in as JSON string content.
inline std::string issuedSessionJson(std::string_view listenerMember, std::string_view token) {
  return fmt::format(
      R"({{"expires_at":"2026-06-19T12:00:00Z",{}"session":{{"id":"5b1f2c9e-0000-4000-8000-000000000001",)"
      R"("kind":"ssh","status":"active","issued_at":"2026-06-19T11:55:00Z"}},)"
      R"("session_id":"5b1f2c9e-0000-4000-8000-000000000001","token":"{}"}})",
      listenerMember, token);
}

// The listener_endpoint member for `endpoint`, ready for issuedSessionJson.
inline std::string listenerMember(std::string_view endpoint) {
  return fmt::format(R"("listener_endpoint":"{}",)", endpoint);
}

// An answer that must stop an access-session command before it does
// anything with the session, with the exit status and the start of the
// final line.
struct IssueFailure {
  const char* name;
  Answer answer;
  int status;
  std::string err;
};

// Every such answer for the command whose family word is `word`; the
// sessions carry `token` (a text JSON writes without escapes), which must
// never be printed. A body that is no problem document may hold the token,
// so it is never quoted.
inline std::vector<IssueFailure> issueFailures(std::string_view word, std::string_view token) {
  const std::string w(word);
  const std::string withheld = "response body withheld (it may carry a secret)\n";
  return {
      {"200 is not the accepted status", json(200, issuedSessionJson(listenerMember("10.1.2.3:1"), token)), 1,
       "ondrik: HTTP 200: " + withheld},
      {"token first, under 200", json(200, fmt::format(R"({{"token":"{}"}})", token)), 1,
       "ondrik: HTTP 200: " + withheld},
      {"a page naming the token", raw(502, "text/plain", fmt::format("upstream said token={}", token)), 1,
       "ondrik: HTTP 502: " + withheld},
      {"a problem that does not parse", problem(500, fmt::format(R"({{"title":"x","token":"{}")", token)), 1,
       "ondrik: HTTP 500: " + withheld},
      {"unknown resource", problem(404, R"({"title":"Not Found","detail":"no such resource"})"), 4,
       "ondrik: Not Found: no such resource\n"},
      {"forbidden", problem(403, R"({"title":"Forbidden","reason":"rebac_denied"})"), 77, "ondrik: Forbidden\n"},
      {"empty 201 body", json(201, ""), 1, "ondrik: " + w + ": parse issued session: "},
      {"undecodable 201 body", json(201, R"({"token":5})"), 1, "ondrik: " + w + ": parse issued session: "},
      {"no listener endpoint", json(201, issuedSessionJson("", token)), 1,
       "ondrik: " + w + ": issued session carried no listener endpoint\n"},
      {"empty listener endpoint", json(201, issuedSessionJson(listenerMember(""), token)), 1,
       "ondrik: " + w + ": issued session carried no listener endpoint\n"},
      // Members that quote the token: the decoding records it with the run's
      // secrets wherever it stands, so the error shows it masked.
      {"an instant quoting the token, before it",
       json(201, fmt::format(R"({{"expires_at":"{0}","listener_endpoint":"10.1.2.3:1","token":"{0}"}})", token)), 1,
       "ondrik: " + w + R"(: parse issued session: parsing time "***" as "2006-01-02T15:04:05Z07:00": )"
       R"(cannot parse "***" as "2006")"
       "\n"},
      {"an instant quoting the token, after it",
       json(201, fmt::format(R"({{"token":"{0}","expires_at":"2026-06-19T12:00:00Z {0}"}})", token)), 1,
       "ondrik: " + w + R"(: parse issued session: parsing time "2026-06-19T12:00:00Z ***": extra text: " ***")"
       "\n"},
      {"the session's own instant quoting it",
       json(201, fmt::format(R"({{"listener_endpoint":"10.1.2.3:1","session":{{"issued_at":"{0}"}},"token":"{0}"}})",
                             token)),
       1,
       "ondrik: " + w + R"(: parse issued session: parsing time "***" as "2006-01-02T15:04:05Z07:00": )"
       R"(cannot parse "***" as "2006")"
       "\n"},
      {"the token escaped in its own member",
       json(201, fmt::format(R"({{"expires_at":"{0}","token":"\u{1:04x}{2}"}})", token, int(token.front()),
                             token.substr(1))),
       1,
       "ondrik: " + w + R"(: parse issued session: parsing time "***" as "2006-01-02T15:04:05Z07:00": )"
       R"(cannot parse "***" as "2006")"
       "\n"},
  };
}

}  // namespace ondrik::testkit
