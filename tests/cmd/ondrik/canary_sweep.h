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

// One secret that a command line hands the program, and where it went in.
struct Secret {
  std::string flag;   // "client-secret"; "" for the bearer token
  std::string value;  // the canary text itself
};

// A command line for one runnable command of the tree.
struct Line {
  std::string path;                // "domain-idp create"
  std::vector<std::string> args;   // the whole command line, path first
  std::vector<Secret> secrets;     // canaries the line carries, by value or in files
};

// Derives a line for every runnable command below `root` (help and hidden
// commands left out). The files that flags read are written under `inputs`
// (secret ones holding their canary); files a command writes are named
// under `outputs`. `fresh` makes each canary unique within the sweep.
std::vector<Line> deriveLines(const cli::Command& root, const std::string& inputs, const std::string& outputs,
                              const std::function<std::string(std::string_view)>& fresh);

// Flags whose names say they carry secret material but that deriveLines
// does not know how to fill: each is a gap in the sweep.
std::vector<std::string> unclassifiedSecretFlags(const cli::Command& root);

// The files below `dir` (recursively), gzip members inflated, by path.
std::map<std::string, std::string> filesBelow(const std::string& dir);

}  // namespace ondrik::canary
