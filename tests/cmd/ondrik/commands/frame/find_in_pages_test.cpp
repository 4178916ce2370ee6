// The lookup walk over list pages: where it stops and what it returns.
#include <gtest/gtest.h>

#include <map>

#include "cmd/ondrik/commands/frame_paging.h"
#include "tests/cmd/ondrik/commands/frame/fixture.h"

namespace ondrik::commands {
namespace {

using frametest::Item;
using frametest::ItemList;
using frametest::RunFixture;

// Drives findInPages over scripted list pages and checks both its result and the cursors it asked
// for. The page helper builds one ItemList from slugs and a next cursor, Walk serves such pages by
// cursor and logs each request, and slugIs supplies the match. The walk starts with the empty
// cursor and ends at a match, at a missing or empty next cursor, at an empty body or at the page
// cap; a repeated cursor or a failed fetch is an error instead.
ItemList page(std::vector<std::string> slugs, std::optional<std::string> next) {
  ItemList l;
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
  // An entry holding nullopt stands for an empty body, which ends the walk quietly. A cursor with
  // no entry is an error, so a walk that goes too far fails the test.
  std::map<std::string, std::optional<ItemList>> pages;
  std::vector<std::string> asked;
  Result<std::optional<ItemList>> operator()(const std::string& cursor) {
    // Logged before the lookup, so a cursor that has no page is recorded too.
    asked.push_back(cursor);
    auto it = pages.find(cursor);
    if (it == pages.end()) return failf("no page for cursor {}", cursor);
    return it->second;
  }
};

auto slugIs(std::string want) {
  // The wanted slug is captured by value because the lambda outlives the parameter.
  return [want](const Item& i) { return i.Slug == want; };
}

TEST(FindInPages, WhereTheWalkEnds) {
  struct Case {
    const char* name;
    std::map<std::string, std::optional<ItemList>> pages;
    std::optional<std::string> wantSlugOf;  // the match's slug; none: not found
    std::vector<std::string> wantAsked;
  };
  const Case cases[] = {
      {"the first match in server order, on a later page",
       {{"", page({"a", "b"}, "c1")}, {"c1", page({"x", "want"}, "c2")}},
       "want",
       {"", "c1"}},
      {"no next cursor", {{"", page({"a"}, std::nullopt)}}, std::nullopt, {""}},
      {"an empty next cursor", {{"", page({"a"}, "")}}, std::nullopt, {""}},
      {"an empty body", {{"", page({"a"}, "c1")}, {"c1", std::nullopt}}, std::nullopt, {"", "c1"}},
      {"a page without items", {{"", page({}, "c1")}, {"c1", page({"want"}, std::nullopt)}}, "want", {"", "c1"}},
  };
  for (const auto& c : cases) {
    RunFixture fx;
    Walk w{c.pages, {}};
    // Passed by reference so that the log is written to this Walk and can be compared below. The
    // outer result tells failure from success, the inner optional tells a match from none.
    auto found = findInPages<ItemList>(fx.run(), 1000, std::ref(w), slugIs("want"));
    ASSERT_TRUE(found.has_value()) << c.name << ": " << found.error().text();
    EXPECT_EQ(found->has_value() ? std::optional<std::string>((*found)->Slug) : std::nullopt, c.wantSlugOf) << c.name;
    EXPECT_EQ(w.asked, c.wantAsked) << c.name;
  }
}

TEST(FindInPages, StopsAfterThePageCap) {
  RunFixture fx;
  std::size_t served = 0;
  auto endless = [&](const std::string&) -> Result<std::optional<ItemList>> {
    ++served;
    // Each page names a new cursor (c1, c2, c3), so the cap of 3 ends the walk and not the check
    // for repeated cursors. Reaching the cap counts as not found, without an error.
    return std::optional<ItemList>(page({"other"}, "c" + std::to_string(served)));
  };
  auto found = findInPages<ItemList>(fx.run(), 3, endless, slugIs("want"));
  ASSERT_TRUE(found.has_value());
  EXPECT_FALSE(found->has_value());
  EXPECT_EQ(served, 3u);
}

TEST(FindInPages, AnyCursorSentBeforeAbortsTheWalk) {
  struct Case {
    const char* name;
    std::map<std::string, std::optional<ItemList>> pages;
    const char* wantError;
    std::vector<std::string> wantAsked;
  };
  // In the second case the walk asks for "", "a" and "b", and the page for "b" points back to "a".
  // Comparing with just the previous cursor would miss this, so the walk has to remember older
  // ones. The repeated cursor is not requested again.
  const std::vector<Case> cases = {
      {"the cursor that fetched the page",
       {{"", page({"a"}, "c1")}, {"c1", page({"b"}, "c1")}},
       "domain list: aborted: server repeated cursor \"c1\"",
       {"", "c1"}},
      {"a cycle of two",
       {{"", page({"a"}, "a")}, {"a", page({"b"}, "b")}, {"b", page({"c"}, "a")}},
       "domain list: aborted: server repeated cursor \"a\"",
       {"", "a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture fx;
    Walk w{c.pages, {}};
    auto found = findInPages<ItemList>(fx.run(), 1000, std::ref(w), slugIs("want"));
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().text(), c.wantError);
    EXPECT_EQ(w.asked, c.wantAsked);
  }
}

TEST(FindInPages, PageErrorsAreReturnedUnchanged) {
  RunFixture fx;
  Walk w;
  w.pages[""] = page({"a"}, "missing");
  auto found = findInPages<ItemList>(fx.run(), 1000, std::ref(w), slugIs("want"));
  ASSERT_FALSE(found.has_value());
  // The fetch error comes back without the "domain list: " prefix that the walk puts on its own
  // abort message.
  EXPECT_EQ(found.error().text(), "no page for cursor missing");
}

}  // namespace
}  // namespace ondrik::commands
