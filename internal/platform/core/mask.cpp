/*
 * Masks text before cutting and quoting it, and carries the mask in a Context; a null mask leaves
 * the text unmasked.
 */
#include "internal/platform/core/mask.h"

#include "internal/platform/core/strfmt.h"

namespace ondrik {
namespace {
// Its address, not its value, is the key shared by withTextMask and textMaskOf.
constexpr char kTextMaskKey = 0;
}  // namespace

std::optional<std::string> TextMask::maskUnlessCancelled(std::string_view text, const Context& ctx) const {
  if (ctx.cancelled()) return std::nullopt;
  std::string shown = mask(text);
  if (ctx.cancelled()) return std::nullopt;
  return shown;
}

std::string masked(std::string_view text, const TextMask* mask) {
  return mask != nullptr ? mask->mask(text) : std::string(text);
}

std::string cutMasked(std::string_view text, std::size_t max, const TextMask* mask) {
  std::string shown = masked(text, mask);
  if (shown.size() <= max) return shown;
  shown.resize(max);
  // The tail is measured on the text already cut, since the cut itself may split a secret: with
  // max 256 and a tail of 10, 246 bytes stay.
  if (mask != nullptr) shown.resize(max - mask->secretTail(shown));
  return shown;
}

std::string quoteShown(std::string_view text, const TextMask* mask) {
  return quote(cutMasked(text, kQuotedServerTextMax, mask));
}

Context withTextMask(const Context& ctx, std::shared_ptr<const TextMask> mask) {
  return ctx.withValue(&kTextMaskKey, std::move(mask));
}

const TextMask* textMaskOf(const Context& ctx) { return static_cast<const TextMask*>(ctx.value(&kTextMaskKey).get()); }

}  // namespace ondrik
