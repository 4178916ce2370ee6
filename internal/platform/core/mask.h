// The mask a run shows every text through: what it must never repeat (its
// credentials, in the forms they travel in) is replaced in a text taken
// whole, before any of the text is cut, escaped or quoted. The run's record
// of secrets implements it; the run's context carries it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/platform/core/context.h"

namespace ondrik {

class TextMask {
 public:
  virtual ~TextMask() = default;
  // `text` with every secret masked; a JSON document stays a valid one.
  virtual std::string mask(std::string_view text) const = 0;
  // mask(), or nothing where `ctx` is cancelled before it ends; a mask
  // that reads a long text in steps looks between them.
  virtual std::optional<std::string> maskUnlessCancelled(std::string_view text, const Context& ctx) const;
  // How many of the last bytes of `text` may be the start of a secret: a
  // cut that ends there drops them.
  virtual std::size_t secretTail(std::string_view text) const = 0;
};

// `text` as `mask` shows it (as it is without a mask).
std::string masked(std::string_view text, const TextMask* mask);
// The one cut of a text to be shown: `text` masked whole by `mask`, then its
// first `max` bytes less a tail that may be the start of a secret (none
// without a mask).
std::string cutMasked(std::string_view text, std::size_t max, const TextMask* mask);
// A text from outside (a server's, a URL) as an error line quotes it: cut as
// cutMasked cuts it at kQuotedServerTextMax bytes, then quoted (quote()).
std::string quoteShown(std::string_view text, const TextMask* mask);

// A child of `ctx` that carries `mask`, and the mask `ctx` carries (null
// when none).
Context withTextMask(const Context& ctx, std::shared_ptr<const TextMask> mask);
const TextMask* textMaskOf(const Context& ctx);

}  // namespace ondrik
