/*
 * Declares the paging flags and follows a server's cursors from page to page under fixed bounds.
 * Both walks start with the empty cursor, record each cursor in a CursorTrail before sending it,
 * and ask the trail whether the next one may be followed. walkCursors gathers until no cursor is
 * left, while scanCursors also stops once its callback reports a find.
 */
#include "cmd/ondrik/frame/paging.h"

namespace ondrik::commands {

PagingFlags addPagingFlags(VerbCommand& cmd, AllFlag all, LimitSent limitSent) {
  cmd.setPaging({all, limitSent});
  auto& f = cmd.flags();
  const bool whenGiven = limitSent == LimitSent::WhenGiven;
  PagingFlags p{f.addInt("limit", 0,
                         whenGiven ? "maximum items per page (server default when unset)"
                                   : "maximum items per page (server default when zero)"),
                f.addString("cursor", "", "continuation token returned by a previous call's next_cursor"),
                std::nullopt, limitSent};
  if (all == AllFlag::Offered) {
    // p.all stays unset unless the verb offers --all, so a reader of PagingFlags must test it
    // before use.
    p.all = f.addBool("all", false, "follow next_cursor until exhausted (mutually exclusive with --cursor)");
    cmd.markMutuallyExclusive({*p.all, p.cursor});
  }
  return p;
}

CursorTrail::CursorTrail() = default;
CursorTrail::~CursorTrail() = default;

bool CursorTrail::seen(std::string_view cursor) const { return sent_.contains(key(cursor)); }

void CursorTrail::add(std::string_view cursor) {
  sent_.insert(key(cursor));
  // The count rises with every add, the first empty cursor included, so it equals the number of
  // requests begun.
  ++pages_;
}

Result<void> CursorTrail::mayFollow(std::string_view subject, const std::string& next, std::string_view suffix) const {
  if (pages_ >= kMaxPages)
    return failf("{}: aborted after {} pages{} (server may be misbehaving)", subject, pages_, suffix);
  // The length is tested before the repeat check, whose message quotes the cursor, so an oversized
  // one is never printed.
  if (next.size() > kMaxCursorBytes)
    return failf("{}: aborted: server sent a cursor of {} bytes (limit {}){}", subject, next.size(), kMaxCursorBytes,
                 suffix);
  if (seen(next)) return failf("{}: aborted: server repeated cursor {}{}", subject, quote(next), suffix);
  return ok();
}

// Two hashes stand for the text, so a long cursor takes no more room than a short one; a new
// cursor is mistaken for a repeat only if both agree.
CursorTrail::Key CursorTrail::key(std::string_view cursor) {
  std::uint64_t fnv = 14695981039346656037ull;  // FNV-1a
  for (const char c : cursor) fnv = (fnv ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return Key{std::hash<std::string_view>{}(cursor), fnv};
}

namespace detail {

Result<void> walkCursors(const VerbRun& r, std::size_t heldCap,
                         FunctionRef<Result<WalkedPage>(const std::string& cursor)> step) {
  const std::string subject = r.path() + " --all";
  std::string sent;
  CursorTrail trail;
  trail.add(sent);
  std::size_t gathered = 0;
  std::size_t bytes = 0;
  TRY_ASSIGN(first, step(sent));
  WalkedPage page = std::move(first);
  for (;;) {
    gathered += page.items;
    bytes += page.bytes;
    // The bounds below apply only when another page is due, so a last page that passes one still
    // succeeds. Reaching the item bound exactly fails, whereas the byte bounds must be exceeded.
    if (!hasNext(page.next)) return ok();
    if (const Context ctx = r.ctx(); ctx.cancelled()) return fail(ctx.err());
    if (gathered >= kMaxGatheredItems)
      return failf("{}: aborted after {} items (server may be misbehaving)", subject, gathered);
    if (bytes > kMaxGatheredBytes)
      return failf("{}: aborted after {} bytes (server may be misbehaving)", subject, bytes);
    // Unlike items and bytes, held is not summed: the latest page's figure is compared as it
    // stands.
    if (page.held > heldCap)
      return failf("{}: aborted after {} bytes of output (server may be misbehaving)", subject, page.held);
    TRY(trail.mayFollow(subject, *page.next));
    sent = std::move(*page.next);
    trail.add(sent);
    TRY_ASSIGN(following, step(sent));
    // Only pages after the first are refused for this; the first was fetched outside the loop
    // without the test.
    if (following.empty) return fail(std::move(*following.empty));
    page = std::move(following);
  }
}

Result<void> scanCursors(const VerbRun& r, const FindBounds& bounds,
                         FunctionRef<Result<ScannedPage>(const std::string& cursor)> scan) {
  std::string cursor;
  CursorTrail trail;
  trail.add(cursor);
  std::size_t scanned = 0;
  for (;;) {
    if (const Context ctx = r.ctx(); ctx.cancelled()) return fail(ctx.err());
    TRY_ASSIGN(page, scan(cursor));
    if (page.found) return ok();
    scanned += page.items;
    // Zero means no item bound. The test precedes the look at the next cursor, so with a bound of
    // 100, a last page bringing the total to 100 without a find fails.
    if (bounds.items > 0 && scanned >= bounds.items)
      return failf("{}: aborted after {} items{} (server may be misbehaving)", r.path(), scanned, bounds.suffix);
    if (!hasNext(page.next)) return ok();
    TRY(trail.mayFollow(r.path(), *page.next, bounds.suffix));
    // Reaching the caller's page bound is no error: with a bound of 3, the third page without a
    // find ends in ok, the same result as a find.
    if (trail.pages() >= bounds.pages) return ok();
    cursor = std::move(*page.next);
    trail.add(cursor);
  }
}

}  // namespace detail

}  // namespace ondrik::commands
