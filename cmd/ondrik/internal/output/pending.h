// Output gathered whole before any of it is written (a long list walked page
// by page prints nothing until its last page arrived).
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/core/errors.h"

namespace ondrik::output {

// Bytes kept in blocks that are filled once and never moved: growing to tens
// of megabytes copies nothing, and each byte's memory is touched once. The
// large blocks are mapped on their own, as huge pages where the kernel
// allows, so they leave no holes in the heap for a walk's temporaries to
// fill and touch.
class PendingBytes {
 public:
  PendingBytes() = default;
  PendingBytes(const PendingBytes&) = delete;
  PendingBytes& operator=(const PendingBytes&) = delete;
  PendingBytes(PendingBytes&& o) noexcept : blocks_(std::move(o.blocks_)), size_(o.size_) { o.size_ = 0; }
  PendingBytes& operator=(PendingBytes&&) = delete;
  ~PendingBytes();

  void append(std::string_view s);
  // `n` contiguous bytes at the end for the caller to fill.
  char* extend(std::size_t n);
  std::size_t size() const { return size_; }

  // Each block's bytes in order.
  template <class F>
  void forEach(F&& f) const {
    for (const Block& b : blocks_) f(std::string_view(b.data, b.used));
  }

  // Every byte to `out`, then a flush; "output: write failed" when the
  // stream fails (an empty output on a failed stream too).
  [[nodiscard]] Result<void> writeTo(std::ostream& out) const;

 private:
  struct Block {
    char* data;
    std::size_t used;
    std::size_t cap;
  };
  Block& room(std::size_t n);

  std::vector<Block> blocks_;
  std::size_t size_ = 0;
};

}  // namespace ondrik::output
