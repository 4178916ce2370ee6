// A list command's ending, one page or --all: what the walk shows, the
// item, byte, page and cursor caps, the repeated-cursor stop, an empty page
// after a cursor and cancellation between pages, each reached through
// renderList; the paging parameters and flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "cmd/ondrik/frame/paging.h"
#include "tests/cmd/ondrik/frame/fixture.h"
#include "tests/testkit/codec_words.h"
#include "tests/testkit/frame_words.h"

namespace ondrik::commands {
namespace {

using frametest::AllFixture;
using frametest::Item;
using frametest::itemListPayload;
using frametest::ItemList;
using frametest::RunFixture;

// Builds a page of n items with slugs prefix0, prefix1 and so on. Items is set even when n is 0,
// so an empty page holds an empty list rather than none. The empty reason is filled in on all
// pages, including those with items, so that a test can see whether it reaches the output.
ItemList page(std::size_t n, std::optional<std::string> next, std::string prefix = "i") {
  ItemList l;
  l.Items.emplace();
  for (std::size_t i = 0; i < n; ++i) {
    Item it;
    it.Slug = prefix + std::to_string(i);
    l.Items->push_back(std::move(it));
  }
  l.NextCursor = std::move(next);
  l.EmptyReason = "no_rebac_membership";
  return l;
}

// A scripted server: cursor -> page, with the cursors asked for.
struct Pager {
  // Keyed by the cursor that asks for the page; the first page is under the empty string. Tests
  // read the items back after a walk to build what they expect, so serving a page must leave the
  // map as it was.
  std::map<std::string, ItemList> pages;
  std::vector<std::string> asked;
  Result<Page<ItemList>> operator()(const std::string& cursor) {
    // Recorded before the lookup, so a cursor with no page still shows up among those asked for.
    asked.push_back(cursor);
    auto it = pages.find(cursor);
    // An unknown cursor is an error and not an empty page, so a walk that strays from the script
    // fails visibly.
    if (it == pages.end()) return failf("no page for cursor {}", cursor);
    return frametest::pageOf(it->second);
  }
};

// The document `payload` gives alone in `format`.
std::string rendered(output::Format format, const itemListPayload& payload) {
  std::ostringstream out;
  auto r = output::NewWriter(format, out)->Render(payload);
  // An EXPECT and not an ASSERT, because a fatal assertion can only return from a function whose
  // return type is void.
  EXPECT_TRUE(r.has_value()) << r.error().text();
  return out.str();
}

const output::Format kFormats[] = {output::FormatText, output::FormatJSON, output::FormatYAML};

// The walk passes over an empty page as long as it offers a cursor, and ends on a next cursor that
// is present but empty just as it does on one that is absent.
TEST(RenderListAll, FollowsCursorsAndShowsOnlyTheItems) {
  for (const output::Format format : kFormats) {
    SCOPED_TRACE(output::String(format));
    AllFixture fx(format);
    Pager p;
    p.pages[""] = page(2, "c1", "a");
    p.pages["c1"] = page(0, "c2");
    p.pages["c2"] = page(1, "", "b");
    // Passed by reference so that the cursors are recorded in this p; handing over a copy would
    // leave p.asked empty.
    auto got = renderList<itemListPayload>(fx.run(), fx.paging, std::ref(p));
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(p.asked, (std::vector<std::string>{"", "c1", "c2"}));
    // The items alone: no next cursor, no empty reason, though every page
    // carried them.
    ItemList whole = page(2, std::nullopt, "a");
    // What is expected is the plain single document with the same items: a0 and a1 from the first
    // page, b0 from the last, with the two list fields cleared.
    whole.EmptyReason.reset();
    whole.Items->push_back(p.pages["c2"].Items->front());
    EXPECT_EQ(fx.out.str(), rendered(format, itemListPayload(whole)));
    if (format == output::FormatText) {
      EXPECT_EQ(fx.out.str(), "SLUG\na0\na1\nb0\n");
    }
    // None of the slugs contains these words, so finding one would mean that a field of a page had
    // leaked into the output.
    EXPECT_EQ(fx.out.str().find("c1"), std::string::npos);
    EXPECT_EQ(fx.out.str().find("c2"), std::string::npos);
    EXPECT_EQ(fx.out.str().find("no_rebac_membership"), std::string::npos);
    EXPECT_EQ(fx.err.str(), "");
  }
}

// Both pages here carry an empty list, yet the output equals that of an ItemList whose Items was
// never set. In JSON that is null and not an empty array, which the last part spells out.
TEST(RenderListAll, NothingGatheredIsNull) {
  for (const output::Format format : kFormats) {
    SCOPED_TRACE(output::String(format));
    AllFixture fx(format);
    Pager p;
    p.pages[""] = page(0, "c1");
    p.pages["c1"] = page(0, std::nullopt);
    auto got = renderList<itemListPayload>(fx.run(), fx.paging, std::ref(p));
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(fx.out.str(), rendered(format, itemListPayload(ItemList{})));
  }
  AllFixture fx(output::FormatJSON);
  Pager p;
  p.pages[""] = page(0, std::nullopt);
  ASSERT_TRUE(renderList<itemListPayload>(fx.run(), fx.paging, std::ref(p)).has_value());
  EXPECT_EQ(fx.out.str(), "{\n  \"items\": null\n}\n");
}

// A walk that ends in error prints nothing, in any format.
void expectNothingPrinted(const AllFixture& fx) {
  // The walk has usually gathered items by the time it fails, so output written page by page would
  // show up here as a partial list.
  EXPECT_EQ(fx.out.str(), "");
  EXPECT_EQ(fx.err.str(), "");
}

// The cap is looked at when a further page is offered, not when items are counted alone. A list
// that ends at or beyond 100000 is therefore shown whole, while one that reaches 100000 and offers
// more is aborted.
TEST(RenderListAll, ItemCap) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, bool>> pages;  // size, offers a next cursor
    std::size_t wantItems;                            // 0: aborted
    std::size_t wantFetches;
  };
  // In the third case four pages of 25000 make 100000 and the fourth still offers a cursor, so the
  // walk stops after 4 fetches and the fifth page is not asked for. In the second case a single
  // page of 100001 offers nothing further and is shown in full.
  const Case cases[] = {
      {"exactly the cap, then no cursor", {{25000, true}, {25000, true}, {25000, true}, {25000, false}}, 100000, 4},
      {"a first page beyond the cap without a cursor", {{100001, false}}, 100001, 1},
      {"another page offered at the cap", {{25000, true}, {25000, true}, {25000, true}, {25000, true}, {1, false}}, 0, 4},
      {"beyond the cap after one page", {{100000, true}, {1, false}}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AllFixture fx;
    Pager p;
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
      // Page i is stored under "c" followed by i and points to "c" followed by i + 1; the first
      // one is stored under the empty cursor.
      const std::string cursor = i == 0 ? "" : "c" + std::to_string(i);
      p.pages[cursor] = page(c.pages[i].first, c.pages[i].second ? std::optional<std::string>("c" + std::to_string(i + 1))
                                                                   : std::nullopt);
    }
    auto got = renderList<itemListPayload>(fx.run(), fx.paging, std::ref(p));
    // Checked for both outcomes, since an abort that came one fetch late would give the same
    // message.
    EXPECT_EQ(p.asked.size(), c.wantFetches);
    if (c.wantItems == 0) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(), "domain list --all: aborted after 100000 items (server may be misbehaving)");
      expectNothingPrinted(fx);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().text();
      const std::string out = fx.out.str();
      // Text output is one line for each item under a single header line, so 100000 items make
      // 100001 newlines.
      EXPECT_EQ(static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')), c.wantItems + 1);  // the header
    }
  }
}

// Comparing a cursor with the one just used would catch the first case only. In the second the
// order is a, b, a, so the walk has to remember the cursors it has seen.
TEST(RenderListAll, StopsWhenTheServerRepeatsACursor) {
  struct Case {
    const char* name;
    std::map<std::string, ItemList> pages;
    std::string wantError;
    std::vector<std::string> wantAsked;
  };
  // The empty page in the second case's chain shows that the check depends on the cursors and not
  // on whether items arrive.
  const Case cases[] = {
      {"the cursor that fetched the page",
       {{"", page(1, "c1")}, {"c1", page(1, "c1")}},
       "domain list --all: aborted: server repeated cursor \"c1\"",
       {"", "c1"}},
      {"a cursor that comes back later",
       {{"", page(1, "a")}, {"a", page(0, "b")}, {"b", page(0, "a")}},
       "domain list --all: aborted: server repeated cursor \"a\"",
       {"", "a", "b"}},
  };
  for (const auto& c : cases) {
    for (const output::Format format : kFormats) {
      SCOPED_TRACE(std::string(c.name) + ", " + output::String(format));
      AllFixture fx(format);
      // Built anew from the case's pages with an empty record, so that cursors asked for in one
      // format do not count in the next.
      Pager p{c.pages, {}};
      auto got = renderList<itemListPayload>(fx.run(), fx.paging, std::ref(p));
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(), c.wantError);
      // The repeated cursor is refused before it is sent: it appears once in the record although
      // the server offered it twice.
      EXPECT_EQ(p.asked, c.wantAsked);
      expectNothingPrinted(fx);
    }
  }
}

// Guards against a server that would keep the walk going without ever adding an item. Only a bound
// on the number of pages can end such a walk.
TEST(RenderListAll, StopsAfterThePageCapOfEmptyPages) {
  AllFixture fx;
  std::size_t asked = 0;
  // Every page empty, every cursor new: the item cap never trips.
  auto endless = [&asked](const std::string&) -> Result<Page<ItemList>> {
    // The counter gives each page a cursor not seen before, which keeps the repeated-cursor stop
    // out of the way too.
    return frametest::pageOf(page(0, "c" + std::to_string(++asked)));
  };
  auto got = renderList<itemListPayload>(fx.run(), fx.paging, endless);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "domain list --all: aborted after 10000 pages (server may be misbehaving)");
  // The last page allowed is still fetched; the walk gives up when that page offers yet another
  // one.
  EXPECT_EQ(asked, kMaxPages);
  expectNothingPrinted(fx);
}

// A cursor is checked before it is sent: one longer than the cap ends the
// walk with a line that does not repeat it.
TEST(RenderListAll, CursorCap) {
  struct Case {
    const char* name;
    std::size_t length;
    bool refused;
  };
  // The limit itself is accepted: 4096 bytes are sent on, 4097 are not. The last case shows that
  // the message stays short however long the cursor is, since it gives the length alone.
  const Case cases[] = {
      {"at the cap", kMaxCursorBytes, false},
      {"one byte over the cap", kMaxCursorBytes + 1, true},
      {"900 KB", 900'000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AllFixture fx;
    Pager p;
    const std::string cursor(c.length, 'c');
    p.pages[""] = page(1, cursor, "a");
    // Stored for the refused cases as well, so that a cursor sent in spite of its length would
    // find a page and make the fetch count 2.
    p.pages[cursor] = page(1, std::nullopt, "b");
    auto got = renderList<itemListPayload>(fx.run(), fx.paging, std::ref(p));
    if (c.refused) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(), fmt::format("domain list --all: aborted: server sent a cursor of {} bytes (limit "
                                                "4096)",
                                                c.length));
      // The first page did arrive and its item was gathered, but nothing of it may be shown.
      EXPECT_EQ(p.asked.size(), 1u);
      expectNothingPrinted(fx);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().text();
      EXPECT_EQ(p.asked.size(), 2u);
      EXPECT_EQ(fx.out.str(), "SLUG\na0\nb0\n");
    }
  }
}

// The bodies of the pages a walk has read add up; past the bound no further
// page is asked for. The sizes are the fetcher's word, so no test server has
// to send a GiB.
TEST(RenderListAll, GatheredBytesCap) {
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;  // every page but the last offers a cursor
    std::size_t wantFetches;
    std::optional<std::size_t> abortedAt;
  };
  constexpr std::size_t half = kMaxGatheredBytes / 2;
  // Two halves add up to exactly the bound, which still allows a third page, and the 10 bytes of
  // that page then go over it without harm because no further page is offered. One byte more in
  // the second page aborts the walk at the bound plus one. The same excess on a last page is
  // shown.
  const Case cases[] = {
      {"up to the bound, then another page", {half, half, 10}, 3, std::nullopt},
      {"past the bound with a cursor", {half, half + 1, 10}, 2, kMaxGatheredBytes + 1},
      {"past the bound on the last page", {half, half + 1}, 2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AllFixture fx;
    std::vector<std::string> asked;
    auto fetch = [&](const std::string& cursor) -> Result<Page<ItemList>> {
      // Taken before the push, so it is the index of the page now being served.
      const std::size_t i = asked.size();
      asked.push_back(cursor);
      const bool last = i + 1 == c.sizes.size();
      // The second member is the size the walk adds up. It need not match the list beside it,
      // which holds a single small item.
      return Page<ItemList>{page(1, last ? std::nullopt : std::optional<std::string>("c" + std::to_string(i + 1))),
                            c.sizes[i], std::nullopt};
    };
    auto got = renderList<itemListPayload>(fx.run(), fx.paging, fetch);
    EXPECT_EQ(asked.size(), c.wantFetches);
    if (c.abortedAt) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(),
                fmt::format("domain list --all: aborted after {} bytes (server may be misbehaving)", *c.abortedAt));
      expectNothingPrinted(fx);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().text();
      std::string want = "SLUG\n";
      // All the pages use the default prefix, so each of them contributes an item called i0.
      for (std::size_t i = 0; i < c.sizes.size(); ++i) want += "i0\n";
      EXPECT_EQ(fx.out.str(), want);
    }
  }
}

// What a walk holds for output is bounded as its bodies are: in JSON each
// "<" of an item is six bytes ("\u003c"), so the output outgrows the bodies.
// The cap is lowered so that one item of a thousand such bytes reaches it;
// as for the bodies, a last page past the cap is still shown.
TEST(RenderListAll, HeldOutputCap) {
  struct Case {
    const char* name;
    output::Format format;
    std::size_t cap;
    bool another;  // the first page offers a next cursor
    bool aborted;
  };
  // The first item's slug is 1000 "<" and a "0". In JSON that makes more than 6000 bytes, between
  // the caps of 4000 and 8000. In YAML and in text the same item fits under 4000 and exceeds 500,
  // so the cap measures the output in the chosen format and not the item in memory.
  const Case cases[] = {
      {"json: the escapes count", output::FormatJSON, 4000, true, true},
      {"json: under the cap", output::FormatJSON, 8000, true, false},
      {"json: past the cap on the last page", output::FormatJSON, 4000, false, false},
      {"yaml: under the cap", output::FormatYAML, 4000, true, false},
      {"yaml: past the cap", output::FormatYAML, 500, true, true},
      {"text: under the cap", output::FormatText, 4000, true, false},
      {"text: past the cap", output::FormatText, 500, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AllFixture fx(c.format);
    // The cap is a member of the paging flags, so lowering it affects this walk alone.
    fx.paging.heldCap = c.cap;
    Pager p;
    p.pages[""] = page(1, c.another ? std::optional<std::string>("c1") : std::nullopt, std::string(1000, '<'));
    p.pages["c1"] = page(1, std::nullopt, "b");
    auto got = renderList<itemListPayload>(fx.run(), fx.paging, std::ref(p));
    // A second fetch happens only when one was offered and the cap was not passed; an abort has to
    // come before it.
    EXPECT_EQ(p.asked.size(), c.another && !c.aborted ? 2u : 1u);
    if (c.aborted) {
      ASSERT_FALSE(got.has_value());
      const std::string text = got.error().text();
      const std::string head = "domain list --all: aborted after ";
      const std::string tail = " bytes of output (server may be misbehaving)";
      ASSERT_TRUE(text.starts_with(head) && text.ends_with(tail)) << text;
      // The exact count depends on how the format lays the item out, so the text is checked at
      // both ends and the number between them only has to exceed the cap.
      EXPECT_GT(std::stoul(text.substr(head.size(), text.size() - head.size() - tail.size())), c.cap) << text;
      expectNothingPrinted(fx);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().text();
      // The expected document is rendered in one piece, which also shows that items held in
      // rendered form join up to the same bytes.
      ItemList whole = page(1, std::nullopt, std::string(1000, '<'));
      whole.EmptyReason.reset();
      if (c.another) whole.Items->push_back(p.pages["c1"].Items->front());
      EXPECT_EQ(fx.out.str(), rendered(c.format, itemListPayload(whole)));
    }
  }
}

// After a page that offered a cursor, an empty body (the page's error) is a
// list cut short; an empty first page is an empty list.
TEST(RenderListAll, AnEmptyPageAfterACursorEndsTheWalkWithItsError) {
  struct Case {
    const char* name;
    bool firstEmpty;
    std::optional<std::string> wantError;
    std::size_t wantFetches;
  };
  // The expected text is built from what the JSON parser says about an empty input, with the
  // command path in front, and is not spelled out here.
  const Case cases[] = {
      {"the second page", false, testkit::parseResponse("domain list", testkit::jsonFault("")), 2},
      {"the first page", true, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    for (const output::Format format : kFormats) {
      SCOPED_TRACE(std::string(c.name) + ", " + output::String(format));
      AllFixture fx(format);
      std::vector<std::string> asked;
      auto fetch = [&](const std::string& cursor) -> Result<Page<ItemList>> {
        asked.push_back(cursor);
        // Whether this is the first page is told by the empty cursor: then, unless the case wants
        // it empty, one item is served with a cursor for the next.
        if (cursor.empty() && !c.firstEmpty) return Page<ItemList>{page(1, "c1"), 10, std::nullopt};
        // The fetch itself succeeds. The error travels inside the page as its third member, and
        // the walk decides whether it matters: it does after a cursor, and it is dropped for the
        // first page.
        return Page<ItemList>{ItemList{}, 0, detail::emptyPageError<ItemList>("domain list")};
      };
      auto got = renderList<itemListPayload>(fx.run(), fx.paging, fetch);
      EXPECT_EQ(asked.size(), c.wantFetches);
      if (c.wantError) {
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().text(), *c.wantError);
        expectNothingPrinted(fx);
      } else {
        ASSERT_TRUE(got.has_value()) << got.error().text();
        EXPECT_EQ(fx.out.str(), rendered(format, itemListPayload(ItemList{})));
      }
    }
  }
}

TEST(RenderListAll, CancellationIsCheckedBeforeEachFurtherPage) {
  for (const output::Format format : kFormats) {
    SCOPED_TRACE(output::String(format));
    AllFixture fx(format);
    Pager p;
    p.pages[""] = page(1, "c1");
    p.pages["c1"] = page(1, std::nullopt);
    // The cancellation comes after the first page has been obtained, so that page is complete and
    // offers c1. The walk must notice the cancelled context before it asks for c1.
    auto cancelling = [&](const std::string& cursor) {
      auto r = p(cursor);
      fx.ctx.cancel();  // as an interrupt during the first exchange would
      return r;
    };
    auto got = renderList<itemListPayload>(fx.run(), fx.paging, cancelling);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(is(got.error(), ErrCanceled));
    // The cancellation is passed on bare, without the "domain list --all" that the walk's own
    // aborts carry.
    EXPECT_EQ(got.error().text(), "context canceled");
    EXPECT_EQ(p.asked.size(), 1u);
    expectNothingPrinted(fx);
  }
}

// Records fetches and takes in one list, so their order can be compared as a whole. A fetch made
// ahead of time would stand before the take of the page before it, and one made on another thread
// would carry the word "elsewhere".
TEST(WalkPages, EachPageIsFetchedOnTheRunsThreadAfterThePageBeforeWasTaken) {
  RunFixture fx;
  Pager p;
  p.pages[""] = page(1, "c1", "a");
  p.pages["c1"] = page(1, "c2", "b");
  p.pages["c2"] = page(1, std::nullopt, "c");
  const std::thread::id self = std::this_thread::get_id();
  std::vector<std::string> events;
  auto fetch = [&](const std::string& cursor) {
    events.push_back((std::this_thread::get_id() == self ? "fetch " : "fetch elsewhere ") + cursor);
    return p(cursor);
  };
  // Called directly and not through renderList, as the order in which pages are taken cannot be
  // seen from finished output.
  auto walked = walkPages(fx.run(), fetch, standardList<ItemList>(),
                          [&](ItemList& l) { events.push_back("take " + (*l.Items)[0].Slug); });
  ASSERT_TRUE(walked.has_value()) << walked.error().text();
  EXPECT_EQ(events, (std::vector<std::string>{"fetch ", "take a0", "fetch c1", "take b0", "fetch c2", "take c0"}));
}

// The first page points to a cursor the script does not have. The fetcher's error comes back with
// no path or step added, so a fetcher has to supply any context itself.
TEST(RenderListAll, PageErrorsAreReturnedUnchanged) {
  for (const output::Format format : kFormats) {
    SCOPED_TRACE(output::String(format));
    AllFixture fx(format);
    Pager p;
    p.pages[""] = page(1, "missing");
    auto got = renderList<itemListPayload>(fx.run(), fx.paging, std::ref(p));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), "no page for cursor missing");
    expectNothingPrinted(fx);
  }
}

// Without --all the one page asked for (the given cursor) is rendered as it
// came: its next cursor and its other list fields too, in JSON and YAML.
TEST(RenderList, WithoutAllThePageIsRenderedWhole) {
  for (const output::Format format : kFormats) {
    SCOPED_TRACE(output::String(format));
    RunFixture fx(format);
    // --all is offered by the command but not given, which is what sends renderList down the
    // single-page path.
    PagingFlags paging = addPagingFlags(*fx.leaf, AllFlag::Offered);
    ASSERT_TRUE(paging.cursor.flag().set("given").has_value());
    Pager p;
    p.pages["given"] = page(2, "c9");
    auto got = renderList<itemListPayload>(fx.run(), paging, std::ref(p));
    ASSERT_TRUE(got.has_value()) << got.error().text();
    // The page offers c9 and that cursor is not followed.
    EXPECT_EQ(p.asked, (std::vector<std::string>{"given"}));
    EXPECT_EQ(fx.out.str(), rendered(format, itemListPayload(page(2, "c9"))));
    // The text table has no place for the cursor or the empty reason, so they are looked for in
    // the other two formats.
    if (format == output::FormatText) {
      EXPECT_EQ(fx.out.str(), "SLUG\ni0\ni1\n");
    } else {
      EXPECT_NE(fx.out.str().find("c9"), std::string::npos);
      EXPECT_NE(fx.out.str().find("no_rebac_membership"), std::string::npos);
    }
  }
}

// The two members setPaging fills in, both optional so that a value left out can be told from one
// that is empty or zero.
struct Params {
  std::optional<std::string> Cursor;
  std::optional<std::int32_t> Limit;
};

TEST(SetPaging, TheLimitSentAndTheCursorOnlyWhenNotEmpty) {
  struct Case {
    std::optional<int> limit;
    const char* cursor;
    std::optional<std::string> wantCursor;
  };
  // At this level a limit of 0 is a value like any other and is sent; only no limit at all leaves
  // the field unset. For the cursor the empty string already means none.
  const Case cases[] = {
      {std::nullopt, "", std::nullopt},
      {0, "abc", "abc"},
      {7, "", std::nullopt},
  };
  for (const auto& c : cases) {
    Params p;
    setPaging(p, c.limit, c.cursor);
    EXPECT_EQ(p.Limit, c.limit) << c.cursor;
    EXPECT_EQ(p.Cursor, c.wantCursor) << c.cursor;
  }
}

// Whether 0 and negative limits are sent is the mode's decision: WhenPositive drops 0 and -2,
// WhenGiven sends both as typed and leaves the field unset only when the flag was not given.
TEST(SetPaging, TheModeSaysWhichLimitIsSent) {
  struct Case {
    LimitSent mode;
    const char* limit;  // null: not given
    std::optional<std::int32_t> want;
  } cases[] = {
      {LimitSent::WhenPositive, "0", std::nullopt},  {LimitSent::WhenPositive, "-2", std::nullopt},
      {LimitSent::WhenPositive, "7", 7},             {LimitSent::WhenGiven, nullptr, std::nullopt},
      {LimitSent::WhenGiven, "0", 0},                {LimitSent::WhenGiven, "-2", -2},
      {LimitSent::WhenGiven, "7", 7},
  };
  for (const Case& c : cases) {
    // A new command for each case, because a flag once set stays given and would spoil the "not
    // given" case.
    VerbCommand list({.use = "list"});
    PagingFlags paging = addPagingFlags(list, AllFlag::Absent, c.mode);
    if (c.limit != nullptr) {
      ASSERT_TRUE(paging.limit.flag().set(c.limit).has_value());
    }
    Params p;
    setPaging(p, paging.sentLimit(), "next");
    EXPECT_EQ(p.Limit, c.want) << (c.limit ? c.limit : "(not given)");
    EXPECT_EQ(p.Cursor, std::optional<std::string>("next"));
  }
  VerbCommand list({.use = "list"});
  addPagingFlags(list, AllFlag::Absent, LimitSent::WhenGiven);
  // The help follows the mode. Here 0 would be sent as a limit, so the default is said to apply
  // "when unset"; the default mode in the next test says "when zero".
  EXPECT_EQ(list.flag("limit")->usage(), "maximum items per page (server default when unset)");
}

TEST(PagingFlags, AllAndCursorAreMutuallyExclusive) {
  cli::Command root("ondrik");
  auto& family = root.addCommand(std::make_unique<cli::Command>("domain"));
  // addCommand returns the base type, while addPagingFlags wants the VerbCommand that newVerb
  // made. The cast is sound because this very object was just handed in.
  auto& list = static_cast<VerbCommand&>(family.addCommand(newVerb({.use = "list", .help = "List"})));
  PagingFlags flags = addPagingFlags(list, AllFlag::Offered);
  bool ran = false;
  list.args = cli::noArgs();
  // Replaces the verb's run with a bare one, so that neither Deps nor a server is needed to see
  // whether the parser let the call through.
  list.run = [&](cli::Command&, const cli::Args&) -> Result<void> {
    ran = true;
    return ok();
  };
  root.setContext(Context::background());
  auto res = root.execute({"domain", "list", "--all", "--cursor", "x"});
  ASSERT_FALSE(res.has_value());
  // The refusal comes from the parser's own group check, so it has no command path in front, and
  // it names the whole group before the flags that were set.
  EXPECT_EQ(res.error().text(),
            "if any flags in the group [all cursor] are set none of the others can be; [all cursor] were all set");
  EXPECT_FALSE(ran);
  // The handle for --all is optional, and it is there because the flag was offered in the call
  // above.
  ASSERT_TRUE(flags.all.has_value());
  EXPECT_EQ(list.flag("limit")->usage(), "maximum items per page (server default when zero)");
  EXPECT_EQ(list.flag("cursor")->usage(), "continuation token returned by a previous call's next_cursor");
  EXPECT_EQ(list.flag("all")->usage(), "follow next_cursor until exhausted (mutually exclusive with --cursor)");
}

}  // namespace
}  // namespace ondrik::commands
