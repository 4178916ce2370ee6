#include "cmd/ondrik/internal/output/pending.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

#include "cmd/ondrik/internal/output/format.h"

namespace ondrik::output {
namespace {

// A small output stays in one ordinary block; past it, blocks of one huge
// page each.
constexpr std::size_t kFirstBlock = 64 * 1024;
constexpr std::size_t kHugePage = 2 * 1024 * 1024;

}  // namespace

PendingBytes::~PendingBytes() {
  for (const Block& b : blocks_) std::free(b.data);
}

PendingBytes::Block& PendingBytes::room(std::size_t n) {
  if (!blocks_.empty() && blocks_.back().cap - blocks_.back().used >= n) return blocks_.back();
  Block b{nullptr, 0, 0};
  if (blocks_.empty() && n <= kFirstBlock) {
    b.cap = kFirstBlock;
    b.data = static_cast<char*>(std::malloc(b.cap));
  } else {
    b.cap = (std::max(n, kHugePage) + kHugePage - 1) / kHugePage * kHugePage;
    b.data = static_cast<char*>(std::aligned_alloc(kHugePage, b.cap));
    // Advice only: without huge pages the block is ordinary memory.
    if (b.data != nullptr) (void)madvise(b.data, b.cap, MADV_HUGEPAGE);
  }
  if (b.data == nullptr) throw std::bad_alloc();
  blocks_.push_back(b);
  return blocks_.back();
}

void PendingBytes::append(std::string_view s) {
  while (!s.empty()) {
    Block& b = room(1);
    const std::size_t n = std::min(s.size(), b.cap - b.used);
    std::memcpy(b.data + b.used, s.data(), n);
    b.used += n;
    size_ += n;
    s.remove_prefix(n);
  }
}

char* PendingBytes::extend(std::size_t n) {
  Block& b = room(n);
  char* at = b.data + b.used;
  b.used += n;
  size_ += n;
  return at;
}

Result<void> PendingBytes::writeTo(std::ostream& out) const {
  for (const Block& b : blocks_) out.write(b.data, static_cast<std::streamsize>(b.used));
  return detail::writeAll(out, {});
}

}  // namespace ondrik::output
