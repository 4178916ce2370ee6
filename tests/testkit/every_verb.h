// What the frame does for every verb, derived once from the verbs' own
// declarations (commands::Verb) over the whole command tree, so that a
// family's tests keep only the family's own words. One case per verb, named
// after it:
//
//   class VerbExchange : public ::testing::TestWithParam<testkit::DeclaredVerb> {};
//   TEST_P(VerbExchange, SharesTheFrameFailures) { testkit::expectStandardFailures(GetParam()); }
//   INSTANTIATE_TEST_SUITE_P(EveryVerb, VerbExchange,
//                            ::testing::ValuesIn(testkit::declaredVerbs(&testkit::DeclaredVerb::exchange)),
//                            testkit::verbCaseName);
//
// A verb added to the tree is covered without a line here or in its tests.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cmd/ondrik/frame/verb.h"
#include "tests/testkit/lines.h"

namespace ondrik::testkit {

// One verb of the tree with its declaration and a line that reaches its
// exchange (the first line deriveLines gives it).
struct DeclaredVerb {
  Line line;
  const commands::Verb* verb = nullptr;
  const commands::Exchange* exchange = nullptr;   // none: the verb declares none
  const commands::Paging* paging = nullptr;        // none: no paging flags
};

// The verbs of the whole tree, in tree order, derived once in a process;
// the files their lines read stay in a directory of the process's own.
const std::vector<DeclaredVerb>& declaredVerbs();
// Those that declare what `what` names (&DeclaredVerb::exchange, ::paging).
template <class T>
std::vector<DeclaredVerb> declaredVerbs(const T* DeclaredVerb::*what) {
  std::vector<DeclaredVerb> out;
  for (const DeclaredVerb& v : declaredVerbs())
    if (v.*what != nullptr) out.push_back(v);
  return out;
}
// The destructive ones.
std::vector<DeclaredVerb> destructiveVerbs();
// Runnable commands of the tree that are no declared verb (newVerb): none
// is expected.
std::vector<std::string> undeclaredCommands();

// A case's name: the verb's path, blanks and dashes as "_" ("domain_update").
std::string verbCaseName(const ::testing::TestParamInfo<DeclaredVerb>& info);
// A case's parameter as a failure shows it: the verb's path.
void PrintTo(const DeclaredVerb& v, std::ostream* os);

// A refused connection ("ondrik: <path>: <step>: ..."), a problem document
// with and without code and detail (exit 4, the problem line), an
// unexpected status with a plain body (exit 1, "HTTP <n>: <body>", the body
// withheld where the reader or the line's secrets say so), and, as the
// exchange reads its answer, an undecodable body ("ondrik: <word>: parse
// <holds>: ...") and an empty one: each exit status, the whole of stderr
// where it is fixed, nothing on stdout, and the one request sent.
void expectStandardFailures(const DeclaredVerb& v);

// A destructive verb's line without --yes: the refusal, with the exit
// status of the verb's fault, and no request.
void expectRefusalWithoutYes(const DeclaredVerb& v);

// A list verb's paging: --limit and --cursor sent as the query (a zero limit
// only where the verb sends any limit given), and with --all, where
// offered, the next page asked for with the cursor the first one gave, and
// --all with --cursor refused by the parser.
void expectPaging(const DeclaredVerb& v);

}  // namespace ondrik::testkit
