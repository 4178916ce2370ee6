// The pieces of the canary sweep: servers that answer any request (well
// formed answers from the API document, hostile problem answers, a refused
// port) and the command lines derived from the command tree itself, so a
// command added to the tree is swept without a line here.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/lines.h"

namespace ondrik::cli {
class Command;
}

namespace ondrik::canary {

// A loopback address nobody listens on: a port bound, then released.
std::string refusedURL();

// Well-formed answers built from the API document: the operation whose
// method and path template match, its first success status, and a body of
// that response's schema with every member filled in. Text members that a
// server issues as secrets (tokens, plaintexts, secret references) carry
// values of the form "srv-canary-<member>", collected in issued().
class ApiDocument {
 public:
  explicit ApiDocument(const std::string& yamlPath);
  ~ApiDocument();
  ApiDocument(const ApiDocument&) = delete;
  ApiDocument& operator=(const ApiDocument&) = delete;

  testkit::Answer answer(const testkit::Request& req) const;
  // Every issued-secret value a body may carry.
  std::vector<std::string> issued() const;
  // The member of an issued-secret value ("token" for "srv-canary-token").
  static std::string memberOf(std::string_view issuedValue);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Hostile answers that repeat what the request carried: a problem document
// (422) whose detail quotes the Authorization header and the body, and a
// page that is no problem document (502, text/html) quoting the same.
testkit::Answer echoProblem(const testkit::Request& req);
testkit::Answer echoPage(const testkit::Request& req);

using testkit::deriveLines;
using testkit::Line;
using testkit::Secret;

// The files below `dir` (recursively), gzip members inflated, by path.
std::map<std::string, std::string> filesBelow(const std::string& dir);

}  // namespace ondrik::canary
