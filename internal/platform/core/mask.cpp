#include "internal/platform/core/mask.h"

namespace ondrik {
namespace {
constexpr char kTextMaskKey = 0;
}  // namespace

std::string masked(std::string_view text, const TextMask* mask) {
  return mask != nullptr ? mask->mask(text) : std::string(text);
}

std::string_view cutMasked(std::string_view text, std::size_t max, const TextMask* mask) {
  if (text.size() <= max) return text;
  text = text.substr(0, max);
  if (mask != nullptr) text.remove_suffix(mask->secretTail(text));
  return text;
}

Context withTextMask(const Context& ctx, std::shared_ptr<const TextMask> mask) {
  return ctx.withValue(&kTextMaskKey, std::move(mask));
}

const TextMask* textMaskOf(const Context& ctx) { return static_cast<const TextMask*>(ctx.value(&kTextMaskKey).get()); }

}  // namespace ondrik
