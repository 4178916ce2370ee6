// Paging for list commands: the --limit/--cursor/--all flags, the page
// fetchers and the --all loop, generic over the list record (its items and
// next cursor; by default the members Items and NextCursor).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cmd/ondrik/commands/frame.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::commands {

// An --all loop stops when another page remains after this many items, or
// after this many pages (a server sending empty pages with new cursors).
inline constexpr std::size_t kMaxGatheredItems = 100000;
inline constexpr std::size_t kMaxPages = 10000;

// The cursors one page walk has sent, so that a server offering any of them
// again (a, b, a, b) cannot keep the walk going.
class CursorTrail {
 public:
  bool seen(const std::string& cursor) const { return sent_.contains(cursor); }
  void add(const std::string& cursor) { sent_.insert(cursor); }
  std::size_t pages() const { return sent_.size(); }

 private:
  std::unordered_set<std::string> sent_;
};

// The paging flags of one list command.
struct PagingFlags {
  cli::IntFlag limit;
  cli::StringFlag cursor;
  std::optional<cli::BoolFlag> all;  // none when the command has no --all

  // Whether --all was given and set.
  bool allPages() const { return all.has_value() && **all; }
};

// Declares --limit and --cursor, and --all (mutually exclusive with
// --cursor) when `withAll`.
PagingFlags addPagingFlags(cli::Command& cmd, bool withAll);

// Fills a parameter record's Limit (only when positive) and Cursor (only
// when not empty).
template <class P>
void setPaging(P& params, int limit, std::string_view cursor) {
  if (limit > 0) params.Limit = limit;
  if (!cursor.empty()) params.Cursor = std::string(cursor);
}
// The same from the command's --limit and a cursor.
template <class P>
void setPaging(P& params, const PagingFlags& paging, std::string_view cursor) {
  setPaging(params, *paging.limit, cursor);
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

// One page through a record-form reader: `send` makes the list call with
// the command's context; a transport error reads "<listPath>: get: %w"; an
// empty body is an empty page without a next cursor.
template <class L, class Send>
[[nodiscard]] Result<L> fetchPage(std::string_view listPath, const BodyReader& reader, Send&& send) {
  Result<httpx::Response> sent = send();
  if (!sent.has_value()) return fail(wrap(sent.error(), std::string(listPath) + ": get"));
  TRY_ASSIGN(page, reader.record<L>(*sent, 200));
  if (!page.has_value()) return L{};
  return std::move(*page);
}

// The same through a byte-form reader: the fetcher decodes the bytes, and an
// empty or undecodable body reads "<listPath>: parse response: %w".
template <class L, class Send>
[[nodiscard]] Result<L> fetchPageBytes(std::string_view listPath, const BodyReader& reader, Send&& send) {
  Result<httpx::Response> sent = send();
  if (!sent.has_value()) return fail(wrap(sent.error(), std::string(listPath) + ": get"));
  TRY_ASSIGN(bytes, reader.bytes(*sent, 200));
  L page{};
  if (auto r = codec::decodeJson(bytes, page); !r.has_value())
    return fail(wrap(r.error(), std::string(listPath) + ": parse response"));
  return page;
}

namespace detail {
inline bool hasNext(const std::optional<std::string>& next) { return next.has_value() && !next->empty(); }
}  // namespace detail

// The --all loop: the first page with no cursor, then page after page while
// a next cursor is offered. Before each further page: the context's error
// when it has ended; "<path> --all: aborted after %d items (server may be
// misbehaving)" once 100,000 items are gathered; "<path> --all: aborted
// after %d pages (server may be misbehaving)" after 10,000 pages; "<path>
// --all: aborted: server repeated cursor %q" when a page offers a cursor
// this walk has already sent.
// The result holds the gathered items alone (null when there were none),
// without a next cursor or any other list field.
// `fetch` is (const std::string& cursor) -> Result<L>, the limit bound in.
template <class L, class Items, class Fetch>
[[nodiscard]] Result<L> gatherAll(const Run& r, Fetch&& fetch, ListShape<L, Items> shape) {
  std::string sent;
  CursorTrail trail;
  trail.add(sent);
  TRY_ASSIGN(page, fetch(sent));
  L all{};
  auto append = [&](L& p) {
    auto& from = p.*(shape.items);
    if (!from.has_value()) return;
    auto& to = all.*(shape.items);
    if (!to.has_value()) to.emplace();
    for (auto& item : *from) to->push_back(std::move(item));
    from.reset();  // only one page's worth is held beside the gathered items
  };
  auto gathered = [&] {
    const auto& items = all.*(shape.items);
    return items.has_value() ? items->size() : std::size_t{0};
  };
  append(page);
  std::optional<std::string> next = std::move(page.*(shape.next));
  while (detail::hasNext(next)) {
    const Context ctx = r.ctx();
    if (ctx.cancelled()) return fail(ctx.err());
    if (gathered() >= kMaxGatheredItems)
      return failf("{} --all: aborted after {} items (server may be misbehaving)", r.path(), gathered());
    if (trail.pages() >= kMaxPages)
      return failf("{} --all: aborted after {} pages (server may be misbehaving)", r.path(), trail.pages());
    if (trail.seen(*next)) return failf("{} --all: aborted: server repeated cursor {}", r.path(), quote(*next));
    sent = std::move(*next);
    trail.add(sent);
    TRY_ASSIGN(more, fetch(sent));
    append(more);
    next = std::move(more.*(shape.next));
  }
  // An empty page may have left an empty list behind; nothing gathered is null.
  if (gathered() == 0) (all.*(shape.items)).reset();
  return all;
}

template <class L, class Fetch>
[[nodiscard]] Result<L> gatherAll(const Run& r, Fetch&& fetch) {
  return gatherAll(r, std::forward<Fetch>(fetch), standardList<L>());
}

// One page as received (the given cursor), or with `all` every page gathered.
template <class L, class Fetch>
[[nodiscard]] Result<L> listPages(const Run& r, bool all, const std::string& cursor, Fetch&& fetch) {
  if (all) return gatherAll<L>(r, std::forward<Fetch>(fetch));
  return fetch(cursor);
}
// The same from the command's paging flags.
template <class L, class Fetch>
[[nodiscard]] Result<L> listPages(const Run& r, const PagingFlags& paging, Fetch&& fetch) {
  return listPages<L>(r, paging.allPages(), *paging.cursor, std::forward<Fetch>(fetch));
}

// A lookup by walking a list from its first page, for records the API reads
// only in lists: the first item, in the server's order, that `match`
// accepts; nothing when the list ends (no next cursor or an empty one, or an
// empty body that gave no page) or `maxPages` pages were read without one.
// A page offering a cursor this walk has already sent (the one that fetched
// it, or an earlier one: a, b, a, b) ends the walk as the --all loop does:
// "<path>: aborted: server repeated cursor %q".
// `fetch` is (const std::string& cursor) -> Result<std::optional<L>>, the
// first call with no cursor; its errors are returned unchanged.
template <class L, class Items, class Fetch, class Match>
[[nodiscard]] auto findInPages(const Run& r, std::size_t maxPages, Fetch&& fetch, Match&& match,
                               ListShape<L, Items> shape)
    -> Result<std::optional<typename Items::value_type::value_type>> {
  using Item = typename Items::value_type::value_type;
  std::string cursor;
  CursorTrail trail;
  trail.add(cursor);
  for (std::size_t pages = 0; pages < maxPages; ++pages) {
    TRY_ASSIGN(page, fetch(cursor));
    if (!page.has_value()) break;
    if (auto& items = (*page).*(shape.items); items.has_value())
      for (auto& item : *items)
        if (match(std::as_const(item))) return std::optional<Item>(std::move(item));
    const std::optional<std::string>& next = (*page).*(shape.next);
    if (!detail::hasNext(next)) break;
    if (trail.seen(*next)) return failf("{}: aborted: server repeated cursor {}", r.path(), quote(*next));
    cursor = *next;
    trail.add(cursor);
  }
  return std::optional<Item>();
}

template <class L, class Fetch, class Match>
[[nodiscard]] auto findInPages(const Run& r, std::size_t maxPages, Fetch&& fetch, Match&& match) {
  return findInPages(r, maxPages, std::forward<Fetch>(fetch), std::forward<Match>(match), standardList<L>());
}

}  // namespace ondrik::commands
