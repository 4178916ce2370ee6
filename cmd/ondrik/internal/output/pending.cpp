#include "cmd/ondrik/internal/output/pending.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

#include "cmd/ondrik/internal/output/format.h"

namespace ondrik::output {
namespace {

// A small output stays in one heap block; past it, mapped blocks of one
// huge page or more.
constexpr std::size_t kFirstBlock = 64 * 1024;
constexpr std::size_t kLargeBlock = 2 * 1024 * 1024;

// `cap` bytes (a multiple of kLargeBlock) mapped on their own, at an address
// the kernel can back with huge pages, and offered to it as such: one page
// fault for 2 MiB rather than one for each 4 KiB, which on a virtual machine
// is most of the time a long listing takes. The advice may be ignored: the
// block is then ordinary memory. Null when nothing can be mapped.
char* mapHugeBlock(std::size_t cap) {
  const std::size_t span = cap + kLargeBlock;
  void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(m);
  const std::uintptr_t at = (start + kLargeBlock - 1) & ~std::uintptr_t{kLargeBlock - 1};
  if (at > start) (void)munmap(m, at - start);
  if (const std::uintptr_t end = start + span; end > at + cap)
    (void)munmap(reinterpret_cast<void*>(at + cap), end - (at + cap));
  auto* block = reinterpret_cast<char*>(at);
  (void)madvise(block, cap, MADV_HUGEPAGE);
  return block;
}

}  // namespace

PendingBytes::~PendingBytes() {
  for (const Block& b : blocks_) {
    if (b.cap == kFirstBlock) {
      std::free(b.data);
    } else {
      (void)munmap(b.data, b.cap);
    }
  }
}

PendingBytes::Block& PendingBytes::room(std::size_t n) {
  if (!blocks_.empty() && blocks_.back().cap - blocks_.back().used >= n) return blocks_.back();
  Block b{nullptr, 0, 0};
  if (blocks_.empty() && n <= kFirstBlock) {
    b.cap = kFirstBlock;
    b.data = static_cast<char*>(std::malloc(b.cap));
  } else {
    b.cap = (std::max(n, kLargeBlock) + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
    b.data = mapHugeBlock(b.cap);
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
