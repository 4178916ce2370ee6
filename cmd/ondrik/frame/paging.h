// Paging for list commands: the --limit/--cursor/--all flags, the page
// read (Answer::page) and the --all loop, generic over the list record (its
// items and next cursor; by default the members Items and NextCursor).
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/payload.h"
#include "cmd/ondrik/internal/output/pending.h"
#include "cmd/ondrik/internal/output/pending_list.h"
#include "cmd/ondrik/internal/output/text.h"
#include "internal/platform/core/function_ref.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::commands {

// An --all loop stops when another page remains after this many items, or
// after this many pages (a server sending empty pages with new cursors), or
// once the bodies of its pages add up to more than this many bytes, far more
// than any real list (ten KiB an item at the item cap), or once the output
// it holds does: escaped, that output can be several times the bodies.
inline constexpr std::size_t kMaxGatheredItems = 100000;
inline constexpr std::size_t kMaxPages = 10000;
inline constexpr std::size_t kMaxGatheredBytes = std::size_t{1} << 30;
// A cursor longer than this is refused before it is sent: real ones are a
// few dozen bytes, and each would go out in a request line.
inline constexpr std::size_t kMaxCursorBytes = 4096;

// The cursors one page walk has sent, so that a server offering any of them
// again (a, b, a, b) cannot keep the walk going. Only two hashes of each are
// kept, so the record stays small however long the cursors are; two
// cursors that hash alike would at worst end a walk as a repeat does.
class CursorTrail {
 public:
  CursorTrail();
  ~CursorTrail();
  CursorTrail(const CursorTrail&) = delete;
  CursorTrail& operator=(const CursorTrail&) = delete;

  bool seen(std::string_view cursor) const;
  void add(std::string_view cursor);
  std::size_t pages() const { return pages_; }

  // The guards before a walk follows `next`, each message "<subject>:
  // aborted...<suffix>": after kMaxPages pages, a cursor longer than
  // kMaxCursorBytes, a cursor already sent.
  [[nodiscard]] Result<void> mayFollow(std::string_view subject, const std::string& next,
                                       std::string_view suffix = {}) const;

 private:
  struct Key {
    std::uint64_t a, b;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return static_cast<std::size_t>(k.a); }
  };
  static Key key(std::string_view cursor);

  std::unordered_set<Key, KeyHash> sent_;
  std::size_t pages_ = 0;
};

// One page as Answer::page read it: the list record, the size of the body
// it came in, and for an empty body (an empty page) the error it is where a
// page must follow a cursor: "<path>: parse response: <cause>", as a reader that
// decodes under the verb says.
template <class L>
struct Page {
  L list;
  std::size_t bytes = 0;
  std::optional<Error> empty;
};

// The paging flags of one list command.
struct PagingFlags {
  cli::IntFlag limit;
  cli::StringFlag cursor;
  std::optional<cli::BoolFlag> all;  // none when the command has no --all
  LimitSent limitSent = LimitSent::WhenPositive;
  // The output an --all walk may hold before it follows another page.
  std::size_t heldCap = kMaxGatheredBytes;

  // Whether --all was given and set.
  bool allPages() const { return all.has_value() && **all; }
  // The limit a page request sends: --limit when positive, or any value
  // given when the mode is LimitSent::WhenGiven; else none.
  std::optional<int> sentLimit() const {
    if (*limit > 0 || (limitSent == LimitSent::WhenGiven && limit.given())) return *limit;
    return std::nullopt;
  }
};

// Declares --limit and --cursor, and --all (mutually exclusive with
// --cursor) when offered, and the verb's paging with them.
PagingFlags addPagingFlags(VerbCommand& cmd, AllFlag all, LimitSent limitSent = LimitSent::WhenPositive);

// Fills a parameter record's Limit (when one is sent: the list's
// PagingFlags::sentLimit(), none for a walk at the server's page size) and
// Cursor (only when not empty).
template <class P>
void setPaging(P& params, std::optional<int> limit, std::string_view cursor) {
  if (limit.has_value()) params.Limit = *limit;
  if (!cursor.empty()) params.Cursor = std::string(cursor);
}

// Where a list record keeps its items and next cursor.
template <class L, class Items>
struct ListShape {
  Items L::*items;
  std::optional<std::string> L::*next;
};

template <class L>
constexpr auto standardList() {
  return ListShape<L, decltype(L::Items)>{&L::Items, &L::NextCursor};
}

struct FindBounds;

namespace detail {
// What an empty body is where a page must follow a cursor: "<path>: parse
// response: <cause>", as a reader decoding under the verb says.
template <class L>
Error emptyPageError(std::string_view path) {
  L page{};
  return wrap(codec::decodeJson(std::string_view(), page).error(), std::string(path) + ": parse response");
}

inline bool hasNext(const std::optional<std::string>& next) { return next.has_value() && !next->empty(); }

// One page of an --all walk as the walk's typed half hands it on, taken
// already: the guards and the cursors are the frame's own, whatever the
// list record.
struct WalkedPage {
  std::size_t items = 0;  // how many it held
  std::size_t bytes = 0;  // its body's size
  std::size_t held = 0;   // the output held once it was taken
  std::optional<std::string> next;
  // After a cursor, an empty body (Page::empty): the walk ends with it, and
  // the page was not taken.
  std::optional<Error> empty;
};
[[nodiscard]] Result<void> walkCursors(const VerbRun& r, std::size_t heldCap,
                                       FunctionRef<Result<WalkedPage>(const std::string& cursor)> step);

// One page of a lookup's walk: whether the match was found on it (and kept
// by the typed half), how many items it held otherwise, its next cursor.
struct ScannedPage {
  bool found = false;
  std::size_t items = 0;
  std::optional<std::string> next;
};
[[nodiscard]] Result<void> scanCursors(const VerbRun& r, const FindBounds& bounds,
                                       FunctionRef<Result<ScannedPage>(const std::string& cursor)> scan);
}  // namespace detail

// The page read: the list record read by the family's reader under the
// run's path with status 200, and the size of its body. A list's fetch is
// one exchange read so, under the path of the command whose list it is (a
// lookup that walks another verb's list speaks under that verb's path,
// VerbRun::withPath):
//   r.exchange(kDomainPage, &client::DomainsApi::ListDomains, &params)
//       .page<client::DomainList>()
template <class L>
Result<Page<L>> Answer::page(const BodyReader& reader, EmptyAnswer empty) && {
  TRY(sent_);
  httpx::Response resp = std::move(*sent_);
  TRY_ASSIGN(list, guarded(reader.template read<L>(run_->path(), resp, 200, run_->mask()), resp));
  const std::size_t bytes = std::min(resp.body.size(), output::kBodyLimit);
  if (list.has_value()) return Page<L>{std::move(*list), bytes, std::nullopt};
  if (empty == EmptyAnswer::EmptyResponseBody) return fail(run_->emptyBody());
  return Page<L>{L{}, bytes, detail::emptyPageError<L>(run_->path())};
}

template <class L>
Result<Page<L>> Answer::page() && {
  TRY_ASSIGN(d, declaredAs(Reads::Page));
  return std::move(*this).template page<L>(d->reader, d->empty);
}

// The --all loop: the first page with no cursor, then page after page while
// a next cursor is offered. Before each further page: the context's error
// when it has ended; "<path> --all: aborted after <n> items (server may be
// misbehaving)" once 100,000 items are gathered; "<path> --all: aborted
// after <n> bytes (server may be misbehaving)" once the pages' bodies pass
// kMaxGatheredBytes; "<path> --all: aborted after <n> bytes of output
// (server may be misbehaving)" once the output `take` holds passes
// `heldCap`; "<path> --all: aborted after <n> pages (server may be
// misbehaving)" after 10,000 pages; "<path> --all: aborted: server sent a
// cursor of <n> bytes (limit <limit>)" for a cursor longer than kMaxCursorBytes;
// "<path> --all: aborted: server repeated cursor <cursor>" (the cursor
// quoted) when a page offers a
// cursor this walk has already sent. A page asked for with a cursor whose
// body is empty ends the walk with the page's error (Page::empty): the list
// was cut short, not ended.
// `fetch` is (const std::string& cursor) -> Result<Page<L>>, the limit
// bound in; `take` is (L& page) -> void, or -> std::size_t, the bytes of
// output held once it took the page, called with each page as it arrives,
// which may move its items away.
template <class L, class Items, class Fetch, class Take>
[[nodiscard]] Result<void> walkPages(const VerbRun& r, Fetch&& fetch, ListShape<L, Items> shape, Take&& take,
                                     std::size_t heldCap = kMaxGatheredBytes) {
  return detail::walkCursors(r, heldCap, [&](const std::string& cursor) -> Result<detail::WalkedPage> {
    TRY_ASSIGN(got, fetch(cursor));
    detail::WalkedPage walked;
    walked.bytes = got.bytes;
    // An empty first page is an empty list; after a cursor it cuts the list short.
    if (!cursor.empty() && got.empty.has_value()) {
      walked.empty = std::move(got.empty);
      return walked;
    }
    // The page's records go when this returns, before the next page is read.
    L& page = got.list;
    if (const auto& items = page.*(shape.items); items.has_value()) walked.items = items->size();
    walked.next = std::move(page.*(shape.next));
    if constexpr (std::is_void_v<std::invoke_result_t<Take&, L&>>)
      take(page);
    else
      walked.held = take(page);
    return walked;
  });
}

// renderList without a filter: every item shown, none gathered is null.
struct EveryItem {};

namespace detail {

template <class Keep, class Item>
bool keeps(const Keep& keep, const Item& item) {
  if constexpr (std::is_same_v<Keep, EveryItem>)
    return true;
  else
    return keep(item);
}

// The items that `keep` picks, always a list, in place of the page's.
template <class Keep, class Items>
void keepItems(const Keep& keep, Items& items) {
  if constexpr (!std::is_same_v<Keep, EveryItem>) {
    typename Items::value_type kept;
    if (items.has_value())
      for (auto& item : *items)
        if (keep(std::as_const(item))) kept.push_back(std::move(item));
    items = std::move(kept);
  }
}

// The --all walk into a pending document (output::PendingJsonList or
// output::PendingYamlList): each page's items encoded as the page arrives.
template <class Doc, class L, class Items, class Fetch, class Keep>
[[nodiscard]] Result<void> walkInto(Doc& doc, const VerbRun& r, std::size_t heldCap, Fetch&& fetch,
                                    ListShape<L, Items> shape, const Keep& keep, bool asList) {
  TRY(walkPages(
      r, std::forward<Fetch>(fetch), shape,
      [&](L& p) {
        if (const auto& items = p.*shape.items; items.has_value())
          for (const auto& item : *items)
            if (keeps(keep, item)) doc.add(item);
        doc.endPage();
        return doc.size();
      },
      heldCap));
  return doc.finish(r.deps().Output, asList);
}

}  // namespace detail

// What renderList renders: a listPayload, whose JSON is its list record's
// own object and whose YAML nests that record under one key, so that the
// record's items (a field of its description, as every member of a record
// is) are a member of the one and a field of the other, where the --all
// walk's pending documents (output::PendingJsonList and
// output::PendingYamlList) put each page's items as it arrives.
template <class P>
concept PagedListPayload = std::same_as<P, listPayload<typename P::RecordType, typename P::TableType, P::ItemsMember>>;

// A list command's ending: one page (the given cursor), or with --all every
// page, rendered as `Payload` (a listPayload). `keep`, when given, picks the
// items shown, and the items are then always a list (an empty one when none
// is kept). With --all the text output keeps only the rows of the items and
// the JSON and YAML outputs encode each page as it arrives, so that memory
// follows what is printed; nothing is written before the last page arrived,
// and the document holds the items alone, without a next cursor or any
// other list field.
template <class Payload, class Fetch, class Keep = EveryItem>
[[nodiscard]] Result<void> renderList(const VerbRun& r, const PagingFlags& paging, Fetch&& fetch, Keep keep = {}) {
  static_assert(PagedListPayload<Payload>,
                "renderList renders a listPayload: its items are where the --all walk encodes each page");
  using List = typename Payload::RecordType;
  constexpr bool filtered = !std::is_same_v<Keep, EveryItem>;
  constexpr ListShape<List, std::remove_cvref_t<decltype(std::declval<List&>().*Payload::ItemsMember)>> shape{
      Payload::ItemsMember, &List::NextCursor};
  if (!paging.allPages()) {
    TRY_ASSIGN(page, fetch(*paging.cursor));
    detail::keepItems(keep, page.list.*shape.items);
    return r.render(Payload(std::move(page.list)));
  }
  const output::Format format = r.deps().Output.Format();
  if (format == output::FormatText) {
    output::TableRows rows(Payload::TableType::Headers());
    TRY(walkPages(
        r, std::forward<Fetch>(fetch), shape,
        [&](List& p) {
          if (const auto& items = p.*shape.items; items.has_value())
            for (const auto& item : *items)
              if (detail::keeps(keep, item)) rows.add(Payload::TableType::Row(item));
          return rows.bytes();
        },
        paging.heldCap));
    return r.deps().Output.RenderRows(rows);
  }
  if (format == output::FormatJSON) {
    output::PendingJsonList<Payload> doc;
    return detail::walkInto(doc, r, paging.heldCap, std::forward<Fetch>(fetch), shape, keep, filtered);
  }
  output::PendingYamlList<Payload> doc;  // FormatYAML, the writers' one format left
  return detail::walkInto(doc, r, paging.heldCap, std::forward<Fetch>(fetch), shape, keep, filtered);
}

// How far findInPages looks. Past `pages` pages read without a match the
// search ends with none; past `items` items compared without one (0: no
// such bound) it fails, on the last page too. `suffix` follows the subject
// of each "aborted" message (" while resolving slug \"acme\"").
struct FindBounds {
  std::size_t pages = SIZE_MAX;
  std::size_t items = 0;
  std::string suffix = {};
};

// A lookup by walking a list from its first page, for records the API reads
// only in lists: the first item, in the server's order, that `match`
// accepts; nothing when the list ends (no next cursor or an empty one, or an
// empty first page) or `bounds.pages` pages were read without one. Before
// each page, the context's error when it has ended. The --all loop's guards
// hold, each message "<path>: aborted...<suffix>": "<path>: aborted after <n>
// items<suffix> (server may be misbehaving)" at `bounds.items`, "<path>:
// aborted after <n> pages<suffix> (server may be misbehaving)" after 10,000
// pages, "<path>: aborted: server sent a cursor of <n> bytes (limit
// <limit>)<suffix>", "<path>: aborted: server repeated cursor <cursor><suffix>"; a page
// asked for with a cursor whose body is empty fails with the page's error
// (the list was cut short, not ended).
// `fetch` is (const std::string& cursor) -> Result<Page<L>>, the first call
// with no cursor; its errors are returned unchanged.
template <class L, class Items, class Fetch, class Match>
[[nodiscard]] auto findInPages(const VerbRun& r, const FindBounds& bounds, Fetch&& fetch, Match&& match,
                               ListShape<L, Items> shape)
    -> Result<std::optional<typename Items::value_type::value_type>> {
  using Item = typename Items::value_type::value_type;
  std::optional<Item> found;
  TRY(detail::scanCursors(r, bounds, [&](const std::string& cursor) -> Result<detail::ScannedPage> {
    TRY_ASSIGN(page, fetch(cursor));
    if (page.empty.has_value() && !cursor.empty()) return fail(std::move(*page.empty));
    detail::ScannedPage scanned;
    if (auto& items = page.list.*(shape.items); items.has_value()) {
      for (auto& item : *items)
        if (match(std::as_const(item))) {
          found = std::move(item);
          scanned.found = true;
          return scanned;
        }
      scanned.items = items->size();
    }
    scanned.next = std::move(page.list.*(shape.next));
    return scanned;
  }));
  return found;
}

template <class L, class Fetch, class Match>
[[nodiscard]] auto findInPages(const VerbRun& r, const FindBounds& bounds, Fetch&& fetch, Match&& match) {
  return findInPages(r, bounds, std::forward<Fetch>(fetch), std::forward<Match>(match), standardList<L>());
}

}  // namespace ondrik::commands
