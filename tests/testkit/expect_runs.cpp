#include "tests/testkit/expect_runs.h"

#include <gtest/gtest.h>

namespace ondrik::testkit {

void expectRuns(const std::vector<RunCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeControlPlane api;
    for (const auto& r : c.answers) api.on(r.method, r.path, r.answer);
    auto res = runCliWith(api, c.args, c.opts);
    EXPECT_EQ(res.status, c.status) << res.err;
    if (c.errPrefix) {
      EXPECT_TRUE(res.err.starts_with(c.err)) << res.err;
    } else {
      EXPECT_EQ(res.err, c.err);
    }
    EXPECT_EQ(res.out, c.out);
    if (c.sent.empty()) continue;
    const auto reqs = api.requests();
    EXPECT_EQ(reqs.size(), c.sent.size());
    for (std::size_t i = 0; i < reqs.size() && i < c.sent.size(); ++i) {
      SCOPED_TRACE("request " + std::to_string(i));
      EXPECT_EQ(reqs[i].method, c.sent[i].method);
      EXPECT_TRUE(reqs[i].path == c.sent[i].path || reqs[i].decodedPath == c.sent[i].path) << reqs[i].path;
      if (c.sent[i].rawQuery) {
        EXPECT_EQ(reqs[i].rawQuery, *c.sent[i].rawQuery);
      }
      if (c.sent[i].body) {
        EXPECT_EQ(reqs[i].body, *c.sent[i].body);
      }
    }
  }
}

}  // namespace ondrik::testkit
