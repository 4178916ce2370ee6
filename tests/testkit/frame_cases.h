// The failures every verb shares through the frame, made from the verb's
// own words, so that a family's tests keep only what is its own:
//
//   testkit::expectStandardFailures({.args = {"domain", "get", id}, .method = "GET",
//                                    .path = "/v1/domains/" + id, .step = "domain get",
//                                    .word = "domain"});
//
// or a family's verbs as one table: expectStandardFailures(std::vector<VerbUnderTest>{...}).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ondrik::testkit {

struct VerbUnderTest {
  std::vector<std::string> args;  // the whole command line
  std::string method;             // of the request the verb sends
  std::string path;               // as FakeControlPlane::on matches it
  std::string step;               // before a transport error: "domain create: post"
  std::string word;               // the family reader's word: "domain"
  // What the reader's parse failure says the body holds: "<word>: parse
  // <holds>: ..." ("issued session" for an access-session request).
  std::string holds = "response";
  int accepted = 200;             // the status the verb reads
  // How the verb reads the body: a required record (an empty body fails with
  // "<command>: empty response body"), a record that may be missing (an
  // empty body is not checked here), the value form (an empty body does not
  // parse: "unexpected end of JSON input"), or not at all (the status alone).
  enum class Reads { Record, OptionalRecord, Value, Nothing } reads = Reads::Record;
  std::optional<std::string> stdinText = std::nullopt;
  // Its reader bears secrets: an unexpected status shows no body.
  bool withholdsBodies = false;
};

// A refused connection ("ondrik: <step>: ..."), an empty body and an
// undecodable body as the verb reads them ("ondrik: <word>: parse <holds>: ..."), a problem
// document with and without code and detail (exit 4, the problem line) and an
// unexpected status with a plain body (exit 1, "HTTP <n>: <body>"): each exit
// status, the whole of stderr where it is fixed, nothing on stdout, and the
// one request sent.
void expectStandardFailures(const VerbUnderTest& verb);
// The same for each verb of a family, under its step and accepted status.
void expectStandardFailures(const std::vector<VerbUnderTest>& verbs);

}  // namespace ondrik::testkit
