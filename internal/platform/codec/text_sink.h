// Where an encoder hands on its text while a long document is written, so
// that the document is never held whole.
#pragma once

#include <cstddef>
#include <string_view>

#include "internal/platform/core/errors.h"

namespace ondrik::codec {

class TextSink {
 public:
  virtual ~TextSink() = default;
  // The next piece of the document; an error stops the encoding.
  virtual Result<void> put(std::string_view text) = 0;
};

// An encoder with a sink hands its text on once this much is waiting: a
// document shorter than that reaches the sink only when it is complete.
inline constexpr std::size_t kSpillBytes = std::size_t{1} << 20;

}  // namespace ondrik::codec
