#include "tests/testkit/expect_runs.h"

#include <gtest/gtest.h>

namespace ondrik::testkit {
namespace {

// A text as a failure shows it: on a line of its own when it holds line
// breaks (a table, a document), else quoted.
std::string shown(const std::string& s) {
  if (s.find('\n') == std::string::npos || s.find('\n') + 1 == s.size()) return ::testing::PrintToString(s);
  return "\n" + s + (s.ends_with('\n') ? "" : "\n(no line break at the end)\n");
}

// One difference of a row, reported at the row.
template <class T>
void expectSame(const RunCase& c, const std::string& what, const T& got, const T& want) {
  if (got == want) return;
  ADD_FAILURE_AT(c.name.where.file_name(), c.name.where.line())
      << c.name.text << ": " << what << "\n  got:  " << ::testing::PrintToString(got)
      << "\n  want: " << ::testing::PrintToString(want);
}
void expectSame(const RunCase& c, const std::string& what, const std::string& got, const std::string& want) {
  if (got == want) return;
  ADD_FAILURE_AT(c.name.where.file_name(), c.name.where.line())
      << c.name.text << ": " << what << "\n  got:  " << shown(got) << "\n  want: " << shown(want);
}

}  // namespace

void expectRuns(const std::vector<RunCase>& cases) {
  for (const auto& c : cases) {
    // What the fake control plane reports of the run names the row too.
    ::testing::ScopedTrace row(c.name.where.file_name(), static_cast<int>(c.name.where.line()), c.name.text);
    FakeControlPlane api;
    for (const auto& r : c.answers) api.on(r.method, r.path, r.answer);
    auto res = runCliWith(api, c.args, c.opts);
    if (res.status != c.status) {
      expectSame(c, "exit status (standard error: " + ::testing::PrintToString(res.err) + ")", res.status, c.status);
    }
    if (c.errPrefix) {
      if (!res.err.starts_with(c.err)) expectSame(c, "the beginning of standard error", res.err, c.err);
    } else {
      expectSame(c, "standard error", res.err, c.err);
    }
    expectSame(c, "standard output", res.out, c.out);
    if (c.sent.empty()) continue;
    const auto reqs = api.requests();
    expectSame(c, "requests sent", reqs.size(), c.sent.size());
    for (std::size_t i = 0; i < reqs.size() && i < c.sent.size(); ++i) {
      const std::string req = "request " + std::to_string(i) + " ";
      expectSame(c, req + "method", reqs[i].method, c.sent[i].method);
      if (reqs[i].path != c.sent[i].path && reqs[i].decodedPath != c.sent[i].path) {
        expectSame(c, req + "path", reqs[i].path, c.sent[i].path);
      }
      if (c.sent[i].rawQuery) expectSame(c, req + "query", reqs[i].rawQuery, *c.sent[i].rawQuery);
      if (c.sent[i].body) expectSame(c, req + "body", reqs[i].body, *c.sent[i].body);
    }
  }
}

}  // namespace ondrik::testkit
