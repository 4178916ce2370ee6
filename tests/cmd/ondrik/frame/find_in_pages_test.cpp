// The lookup walk over list pages: where it stops and what it returns.
#include <gtest/gtest.h>

#include <map>

#include "cmd/ondrik/frame/paging.h"
#include "tests/cmd/ondrik/frame/fixture.h"

namespace ondrik::commands {
namespace {

using frametest::Item;
using frametest::ItemList;
using frametest::RunFixture;

// A next of nullopt leaves the cursor out, while "" sends one that is present but empty. The walk
// must end on both, so the tests need to tell them apart.
ItemList page(std::vector<std::string> slugs, std::optional<std::string> next) {
  ItemList l;
  // Makes the list present even when no slugs are given, so page({}, "c1") is a page with zero
  // items and not one whose items field is absent.
  l.Items.emplace();
  for (auto& s : slugs) {
    Item it;
    it.Slug = std::move(s);
    l.Items->push_back(std::move(it));
  }
  l.NextCursor = std::move(next);
  return l;
}

// A scripted server: cursor -> page (none: an empty body), with the cursors
// asked for.
struct Walk {
  // The first page is stored under "", the cursor a walk starts with. A key mapped to nullopt is
  // an empty body; a cursor that is no key at all makes the request fail.
  std::map<std::string, std::optional<ItemList>> pages;
  std::vector<std::string> asked;
  Result<Page<ItemList>> operator()(const std::string& cursor) {
    // Recorded before the lookup, so that a request which fails is counted too.
    asked.push_back(cursor);
    auto it = pages.find(cursor);
    if (it == pages.end()) return failf("no page for cursor {}", cursor);
    // The exchange itself succeeds here and the decoding error travels inside the page, which
    // leaves the verdict to the walk: an empty first body means not found, while an empty body
    // after a cursor is an error.
    if (!it->second.has_value()) return Page<ItemList>{ItemList{}, 0, detail::emptyPageError<ItemList>("domain list")};
    return frametest::pageOf(*it->second);
  }
};

// What the decoder says of an empty body.
std::string emptyBodyError() {
  // Asking the decoder for its message keeps the expected text right if the wording changes.
  ItemList l;
  return codec::decodeJson("", l).error().text();
}

// The lambda holds its own copy of want, so it stays valid after this function returns.
auto slugIs(std::string want) {
  return [want](const Item& i) { return i.Slug == want; };
}

TEST(FindInPages, WhereTheWalkEnds) {
  struct Case {
    const char* name;
    std::map<std::string, std::optional<ItemList>> pages;
    std::optional<std::string> wantSlugOf;  // the match's slug; none: not found
    std::vector<std::string> wantAsked;
  };
  // In the first case "" yields a, b and cursor c1, then c1 yields x and want. The match ends the
  // walk there, so c2 is never asked for.
  const Case cases[] = {
      {"the first match in server order, on a later page",
       {{"", page({"a", "b"}, "c1")}, {"c1", page({"x", "want"}, "c2")}},
       "want",
       {"", "c1"}},
      {"no next cursor", {{"", page({"a"}, std::nullopt)}}, std::nullopt, {""}},
      {"an empty next cursor", {{"", page({"a"}, "")}}, std::nullopt, {""}},
      {"an empty first body", {{"", std::nullopt}}, std::nullopt, {""}},
      {"a page without items", {{"", page({}, "c1")}, {"c1", page({"want"}, std::nullopt)}}, "want", {"", "c1"}},
  };
  for (const auto& c : cases) {
    RunFixture fx;
    Walk w{c.pages, {}};
    // The reference wrapper makes the walk record into w itself even if the callable is copied on
    // the way; otherwise w.asked could stay empty.
    auto found = findInPages<ItemList>(fx.run(), {.pages = 1000}, std::ref(w), slugIs("want"));
    ASSERT_TRUE(found.has_value()) << c.name << ": " << found.error().text();
    // The result has two layers: the outer one says whether the walk failed, the inner optional
    // whether an item matched.
    EXPECT_EQ(found->has_value() ? std::optional<std::string>((*found)->Slug) : std::nullopt, c.wantSlugOf) << c.name;
    EXPECT_EQ(w.asked, c.wantAsked) << c.name;
  }
}

// Reaching the cap given in pages is a plain "not found" and no error, although the third page
// still offers cursor c3.
TEST(FindInPages, StopsAfterThePageCap) {
  RunFixture fx;
  std::size_t served = 0;
  auto endless = [&](const std::string&) -> Result<Page<ItemList>> {
    // Counting first gives each page a new cursor, c1, c2, c3, so the guard against repeated
    // cursors cannot be what ends this walk.
    ++served;
    return frametest::pageOf(page({"other"}, "c" + std::to_string(served)));
  };
  auto found = findInPages<ItemList>(fx.run(), {.pages = 3}, endless, slugIs("want"));
  ASSERT_TRUE(found.has_value());
  EXPECT_FALSE(found->has_value());
  EXPECT_EQ(served, 3u);
}

TEST(FindInPages, TheWalksGuardsAbortIt) {
  struct Case {
    const char* name;
    std::map<std::string, std::optional<ItemList>> pages;
    std::string wantError;
    std::vector<std::string> wantAsked;
  };
  // The cursors asked for show that a guard acts before the next request. In the cycle of two, the
  // page fetched with b offers a again, which was already used, so the walk aborts after "", a and
  // b. The cursor of 4097 bytes is refused after the first page and never sent.
  const std::vector<Case> cases = {
      {"the cursor that fetched the page",
       {{"", page({"a"}, "c1")}, {"c1", page({"b"}, "c1")}},
       "domain list: aborted: server repeated cursor \"c1\"",
       {"", "c1"}},
      {"a cycle of two",
       {{"", page({"a"}, "a")}, {"a", page({"b"}, "b")}, {"b", page({"c"}, "a")}},
       "domain list: aborted: server repeated cursor \"a\"",
       {"", "a", "b"}},
      // A list cut short is no list that ended: what was not read may hold
      // the match.
      {"an empty body after a cursor",
       {{"", page({"a"}, "c1")}, {"c1", std::nullopt}},
       "domain list: parse response: " + emptyBodyError(),
       {"", "c1"}},
      {"a cursor too long to send",
       {{"", page({"a"}, std::string(kMaxCursorBytes + 1, 'c'))}},
       "domain list: aborted: server sent a cursor of 4097 bytes (limit 4096)",
       {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture fx;
    Walk w{c.pages, {}};
    auto found = findInPages<ItemList>(fx.run(), {.pages = 1000}, std::ref(w), slugIs("want"));
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().text(), c.wantError);
    EXPECT_EQ(w.asked, c.wantAsked);
  }
}

TEST(FindInPages, BoundsWithTheirSuffix) {
  // Every page offers a new cursor: the item bound (on the last page too),
  // else the walk's page stop, ends it; every stop message carries the
  // suffix.
  struct Case {
    const char* name;
    FindBounds bounds;
    std::size_t perPage;
    std::size_t lastPage;  // the page without a next cursor (0: none)
    std::string wantError;
    std::size_t wantServed;
  };
  // With 4 items a page and a bound of 10, the count runs 4, 8, 12 and stops on page three, so the
  // message names 12 and not the bound. The second row meets its bound of 8 exactly on page two,
  // which shows that reaching it is enough. The third sets no item bound and runs into the stop at
  // 10000 pages.
  const Case cases[] = {
      {"items, on a page with a cursor", {.items = 10, .suffix = " for x"}, 4, 0,
       "domain list: aborted after 12 items for x (server may be misbehaving)", 3},
      {"items, on the last page", {.items = 8, .suffix = " for x"}, 4, 2,
       "domain list: aborted after 8 items for x (server may be misbehaving)", 2},
      {"pages", {.suffix = " for x"}, 1, 0, "domain list: aborted after 10000 pages for x (server may be misbehaving)",
       10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture fx;
    std::size_t served = 0;
    auto endless = [&](const std::string&) -> Result<Page<ItemList>> {
      ++served;
      std::optional<std::string> next;
      // The first page is number 1, so a lastPage of 0 never matches and every page gets a cursor.
      if (served != c.lastPage) next = "c" + std::to_string(served);
      return frametest::pageOf(page(std::vector<std::string>(c.perPage, "other"), next));
    };
    auto found = findInPages<ItemList>(fx.run(), c.bounds, endless, slugIs("want"));
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().text(), c.wantError);
    EXPECT_EQ(served, c.wantServed);
  }
  // The abort for a repeated cursor carries the suffix too, at the very end of its message.
  RunFixture fx;
  Walk w{{{"", page({"a"}, "c1")}, {"c1", page({"b"}, "c1")}}, {}};
  auto found = findInPages<ItemList>(fx.run(), {.suffix = " for x"}, std::ref(w), slugIs("want"));
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().text(), "domain list: aborted: server repeated cursor \"c1\" for x");
}

TEST(FindInPages, CancellationIsCheckedBeforeEachPage) {
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "before the first page" : "between pages");
    RunFixture fx;
    // The fixture gave this context to the leaf command, so cancelling it here reaches the run
    // made below.
    if (before) fx.ctx.cancel();
    std::vector<std::string> asked;
    auto cancelling = [&](const std::string& cursor) -> Result<Page<ItemList>> {
      asked.push_back(cursor);
      fx.ctx.cancel();  // as an interrupt during the exchange would
      // The page holds no match and offers a new cursor, so without the cancellation the walk
      // would go on to a second request.
      return frametest::pageOf(page({"a"}, "c" + std::to_string(asked.size())));
    };
    auto found = findInPages<ItemList>(fx.run(), {}, cancelling, slugIs("want"));
    ASSERT_FALSE(found.has_value());
    EXPECT_TRUE(is(found.error(), ErrCanceled));
    EXPECT_EQ(found.error().text(), "context canceled");
    EXPECT_EQ(asked.size(), before ? 0u : 1u);
  }
}

TEST(FindInPages, PageErrorsAreReturnedUnchanged) {
  RunFixture fx;
  Walk w;
  // The cursor "missing" has no page, so the second request fails; its text must come back without
  // the "domain list: " that the walk puts before its own errors.
  w.pages[""] = page({"a"}, "missing");
  auto found = findInPages<ItemList>(fx.run(), {.pages = 1000}, std::ref(w), slugIs("want"));
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().text(), "no page for cursor missing");
}

}  // namespace
}  // namespace ondrik::commands
