// A list command's --all ending in JSON and YAML: each page encoded as it
// arrives, into the document one page holding every item gives, and nothing
// printed when a later page fails.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "tests/cmd/ondrik/frame/fixture.h"

namespace ondrik::commands {
namespace {

using frametest::AllFixture;
using frametest::Item;
using frametest::itemListPayload;
using frametest::ItemList;

// Items made here share one Id and CreatedAt, so only the slug and the note tell them apart, and
// the filter cases select by slug.
Item item(std::string slug, std::optional<std::string> note = std::nullopt) {
  Item i;
  i.Id = codec::Uuid::parse("0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b").value();
  i.Slug = std::move(slug);
  i.Note = std::move(note);
  i.CreatedAt = codec::Time::parse("2026-06-19T13:41:52.5+02:00").value();
  return i;
}

// Pages by cursor "", "c1", "c2", ...; a page's items unset when null.
struct Pages {
  std::vector<std::optional<std::vector<Item>>> items;
  // An empty cursor is index 0 and "c2" is index 2. An index past the last page is an error, not
  // an empty page, and its text is what the failing-page test matches.
  Result<Page<ItemList>> operator()(const std::string& cursor) const {
    const std::size_t i = cursor.empty() ? 0 : std::stoul(cursor.substr(1));
    if (i >= items.size()) return failf("no page for cursor {}", cursor);
    ItemList l;
    // Set on each page, while the expected list in the first test leaves this field at its
    // default.
    l.EmptyReason = "no_rebac_membership";
    l.Items = items[i];
    // With two pages, "" answers "c1" and "c1" answers an empty cursor, so the last page ends the
    // walk with a present but empty string.
    l.NextCursor = i + 1 < items.size() ? "c" + std::to_string(i + 1) : "";
    return frametest::pageOf(std::move(l));
  }
};

// Gives the expected side of the comparison: one payload through the ordinary writer. It uses
// EXPECT because ASSERT macros cannot be used in a function that returns a value.
std::string rendered(output::Format format, const itemListPayload& p) {
  std::ostringstream out;
  auto r = output::NewWriter(format, out)->Render(p);
  EXPECT_TRUE(r.has_value()) << r.error().text();
  return out.str();
}

TEST(RenderListAll, PrintsTheDocumentOfOnePageHoldingEveryItemInJsonAndYaml) {
  using Items = std::optional<std::vector<Item>>;
  // The notes are strings a YAML encoder has to treat with care: one spans two lines, and a plain
  // yes reads as a boolean in YAML 1.1.
  const Item a = item("acme"), b = item("beta", "multi\nline"), c = item("gamma", "yes");
  struct Case {
    const char* name;
    std::vector<Items> pages;
    const char* keep;  // the slug kept, or null for every item
  };
  const Case cases[] = {
      {"one page", {Items({a, b})}, nullptr},
      {"items across pages", {Items({a}), Items({b, c})}, nullptr},
      {"empty and null pages between and after", {Items({a}), Items(std::vector<Item>{}), std::nullopt,
                                                  Items({b}), std::nullopt}, nullptr},
      {"no items at all", {std::nullopt, Items(std::vector<Item>{})}, nullptr},
      {"the filter keeps items from several pages", {Items({a, b}), Items({c}), Items({item("acme", "2")})}, "acme"},
      {"the filter keeps nothing", {Items({a}), Items({b})}, "delta"},
  };
  for (const output::Format format : {output::FormatYAML, output::FormatJSON}) {
    for (const Case& cs : cases) {
      const std::string what = output::String(format) + ": " + cs.name;
      AllFixture fx(format);
      Result<void> got;
      if (cs.keep == nullptr) {
        got = renderList<itemListPayload>(fx.run(), fx.paging, Pages{cs.pages});
      } else {
        const std::string slug = cs.keep;
        got = renderList<itemListPayload>(fx.run(), fx.paging, Pages{cs.pages},
                                          [slug](const Item& i) { return i.Slug == slug; });
      }
      ASSERT_TRUE(got.has_value()) << what << ": " << got.error().text();
      // Items stays unset until the first kept item, so pages that are null or empty add nothing
      // to the expected document.
      ItemList whole;
      for (const Items& page : cs.pages)
        for (const Item& i : page.value_or(std::vector<Item>{}))
          if (cs.keep == nullptr || i.Slug == cs.keep) {
            if (!whole.Items.has_value()) whole.Items.emplace();
            whole.Items->push_back(i);
          }
      // With a filter, keeping nothing gives a present, empty list: "delta" over acme and beta.
      // Without one, the "no items at all" case stays unset even though one of its pages is an
      // empty list.
      if (cs.keep != nullptr && !whole.Items.has_value()) whole.Items.emplace();
      EXPECT_EQ(fx.out.str(), rendered(format, itemListPayload(whole))) << what;
      EXPECT_EQ(fx.err.str(), "") << what;
    }
  }
}

TEST(RenderListAll, ALaterPageFailingPrintsNothing) {
  for (const output::Format format : {output::FormatYAML, output::FormatJSON, output::FormatText}) {
    AllFixture fx(format);
    Pages pages{{std::vector<Item>{item("acme")}, std::vector<Item>{item("beta")}}};
    auto cut = [&pages](const std::string& cursor) -> Result<Page<ItemList>> {
      TRY_ASSIGN(p, pages(cursor));
      // The second page would normally be the last. Pointing it at "c9" forces a third fetch,
      // where index 9 is past the two pages, so the failure comes after both were delivered.
      if (cursor == "c1") p.list.NextCursor = "c9";
      return p;
    };
    auto got = renderList<itemListPayload>(fx.run(), fx.paging, cut);
    ASSERT_FALSE(got.has_value()) << output::String(format);
    EXPECT_EQ(got.error().text(), "no page for cursor c9") << output::String(format);
    EXPECT_EQ(fx.out.str(), "") << output::String(format);
  }
}

// An item that notes when it is encoded.
std::vector<std::string> events;
// Both encoders append to the shared event log, which makes the moment of encoding visible. The
// JSON form adds quotes without escaping, enough for the one-letter slugs used below.
struct Noted {
  std::string Slug;
  std::string MarshalJSON() const {
    events.push_back("encode " + Slug);
    return "\"" + Slug + "\"";
  }
  std::string MarshalYAML() const {
    events.push_back("encode " + Slug);
    return Slug;
  }
  Result<void> UnmarshalJSON(std::string_view) { return ok(); }
};
struct NotedList {
  std::optional<std::vector<Noted>> Items;
  std::optional<std::string> NextCursor;
  // The tables are function-local statics, built on the first call, so the returned reference
  // stays valid afterwards.
  static const codec::RecordDesc& Desc() {
    static const codec::FieldDesc kFields[] = {
        codec::field<&NotedList::Items>("items", "Items", codec::Presence::Required),
        codec::field<&NotedList::NextCursor>("next_cursor", "NextCursor", codec::Presence::Optional),
    };
    static const codec::RecordDesc kDesc = codec::record<NotedList>("NotedList", kFields);
    return kDesc;
  }
};
struct notedTable {
  static std::vector<std::string> Headers() { return {"SLUG"}; }
  static output::Row Row(const Noted& n) { return {n.Slug}; }
};

TEST(RenderListAll, EachPageIsEncodedBeforeTheNextIsFetched) {
  for (const output::Format format : {output::FormatYAML, output::FormatJSON}) {
    // The log is global and outlives a pass; without this the JSON pass would also hold the YAML
    // pass's four events.
    events.clear();
    AllFixture fx(format);
    auto fetch = [](const std::string& cursor) -> Result<Page<NotedList>> {
      events.push_back("fetch " + cursor);
      NotedList l;
      l.Items = std::vector<Noted>{{cursor.empty() ? "a" : "b"}};
      // The second page leaves the cursor unset, which must end the walk just as the empty string
      // does in Pages.
      if (cursor.empty()) l.NextCursor = "c1";
      return frametest::pageOf(std::move(l));
    };
    auto got = renderList<listPayload<NotedList, notedTable>>(fx.run(), fx.paging, fetch);
    ASSERT_TRUE(got.has_value()) << got.error().text();
    // Collecting all pages before encoding would put "fetch c1" ahead of "encode a". The first
    // entry ends in a space because the first cursor is empty.
    EXPECT_EQ(events, (std::vector<std::string>{"fetch ", "encode a", "fetch c1", "encode b"}))
        << output::String(format);
  }
}

}  // namespace
}  // namespace ondrik::commands
