// Payloads encode as their embedded record; cells print in the table forms.
#include <gtest/gtest.h>

#include <sstream>

#include "cmd/ondrik/frame/payload.h"
#include "cmd/ondrik/internal/output/format.h"
#include "tests/cmd/ondrik/frame/fixture.h"

namespace ondrik::commands {
namespace {

using frametest::Item;
using frametest::ItemList;

// Headers and Row must agree in column order and count, since cells line up with headers by
// position. The record and list payloads share this table, so a change here moves the text output
// of both.
struct payloadTable {
  static std::vector<std::string> Headers() { return {"ID", "SLUG", "NOTE", "CREATED_AT"}; }
  static output::Row Row(const Item& i) { return {cellUuid(i.Id), i.Slug, cellText(i.Note), cellTime(i.CreatedAt)}; }
};
using payloadRecordPayload = recordPayload<Item, payloadTable>;
using payloadListPayload = listPayload<ItemList, payloadTable>;

// Note stays unset, which sets the formats apart: JSON omits it, YAML prints null and the table
// prints a dash. The upper-case UUID and the +02:00 time with milliseconds make any normalising
// visible.
Item sample() {
  Item i;
  i.Id = codec::Uuid::parse("0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B").value();
  i.Slug = "acme";
  i.CreatedAt = codec::Time::parse("2026-06-19T13:41:52.789+02:00").value();
  return i;
}

// A failed render is recorded without stopping the test, and whatever reached the stream is still
// returned for the caller to compare.
std::string render(output::Format f, const output::Renderable& p) {
  std::ostringstream out;
  auto w = output::NewWriter(f, out);
  auto r = w->Render(p);
  EXPECT_TRUE(r.has_value()) << r.error().text();
  return out.str();
}

TEST(Cells, TableForms) {
  const codec::Time fractional = codec::Time::parse("2026-06-19T13:41:52.789+02:00").value();
  const codec::Uuid id = codec::Uuid::parse("{0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B}").value();
  struct Case {
    std::string got;
    std::string want;
  };
  // 13:41:52.789+02:00 becomes 11:41:52Z: shifted to UTC, with the fraction cut rather than
  // rounded up to 53. A zero time is still a value and prints as year 1, while an unset optional
  // gives the dash or the fallback passed as second argument.
  const Case cases[] = {
      {cellTime(fractional), "2026-06-19T11:41:52Z"},
      {cellTime(codec::Time()), "0001-01-01T00:00:00Z"},
      {cellTime(std::optional<codec::Time>()), "-"},
      {cellTime(std::optional<codec::Time>(), ""), ""},
      {cellUuid(id), "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b"},
      {cellUuid(std::optional<codec::Uuid>()), "-"},
      {cellText(std::optional<std::string>("a\tb \"q\"")), "a\tb \"q\""},
      {cellText(std::nullopt), "-"},
      {cellInt(-42), "-42"},
      {cellBool(true), "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(RecordPayload, JsonIsTheRecordsObjectYamlNestsUnderTheTypeName) {
  const Item item = sample();
  const payloadRecordPayload p(item);
  // Matching the codec would still pass if both sides changed together, so the next check pins the
  // exact bytes.
  EXPECT_EQ(render(output::FormatJSON, p), codec::encodeJsonIndent(item).value());
  EXPECT_EQ(render(output::FormatJSON, p),
            "{\n  \"id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\",\n  \"slug\": \"acme\",\n"
            "  \"created_at\": \"2026-06-19T13:41:52.789+02:00\"\n}\n");
  EXPECT_EQ(render(output::FormatYAML, p),
            "item:\n  id: 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\n  slug: acme\n  note: null\n"
            "  createdat: 2026-06-19T13:41:52.789+02:00\n");
  EXPECT_EQ(render(output::FormatText, p),
            "ID                                    SLUG  NOTE  CREATED_AT\n"
            "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  acme  -     2026-06-19T11:41:52Z\n");
}

TEST(ListPayload, OneRowPerItemAndHeaderAloneWhenEmpty) {
  ItemList list;
  list.Items = std::vector<Item>{sample(), sample()};
  (*list.Items)[1].Slug = "beta";
  list.NextCursor = "c2";
  const payloadListPayload p(list);
  // Fatal, because the next line indexes row 1.
  ASSERT_EQ(p.Rows().size(), 2u);
  EXPECT_EQ(p.Rows()[1][1], "beta");
  EXPECT_EQ(render(output::FormatJSON, p), codec::encodeJsonIndent(list).value());

  // Items is unset here rather than an empty vector, hence null in the JSON. With no rows, the
  // columns shrink to their header widths.
  const payloadListPayload none{ItemList{}};
  EXPECT_EQ(render(output::FormatText, none), "ID  SLUG  NOTE  CREATED_AT\n");
  EXPECT_EQ(render(output::FormatJSON, none), "{\n  \"items\": null\n}\n");
}

}  // namespace
}  // namespace ondrik::commands
