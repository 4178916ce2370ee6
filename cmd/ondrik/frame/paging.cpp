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
    p.all = f.addBool("all", false, "follow next_cursor until exhausted (mutually exclusive with --cursor)");
    cmd.markMutuallyExclusive({*p.all, p.cursor});
  }
  return p;
}

}  // namespace ondrik::commands
