/*
 * Builds immutable error nodes and searches their chains. A plain node ends a chain, while a
 * wrapped one fixes its complete text when made and shares ownership of its cause, so wrapping
 * leaves the cause as it was.
 */
#include "internal/platform/core/errors.h"

namespace ondrik {
namespace {

class PlainError final : public ErrorNode {
 public:
  explicit PlainError(std::string text) : text_(std::move(text)) {}
  std::string text() const override { return text_; }

 private:
  std::string text_;
};

class WrappedError final : public ErrorNode {
 public:
  WrappedError(std::string text, std::shared_ptr<const ErrorNode> cause)
      : text_(std::move(text)), cause_(std::move(cause)) {}
  std::string text() const override { return text_; }
  std::shared_ptr<const ErrorNode> cause() const override { return cause_; }

 private:
  std::string text_;
  std::shared_ptr<const ErrorNode> cause_;
};

}  // namespace

Error newError(std::string text) { return Error(std::make_shared<PlainError>(std::move(text))); }

Error wrap(Error cause, std::string_view context) {
  std::string text(context);
  text += ": ";
  text += cause.text();
  return Error(std::make_shared<WrappedError>(std::move(text), cause.ptr()));
}

Error wrapWithText(Error cause, std::string text) {
  return Error(std::make_shared<WrappedError>(std::move(text), cause.ptr()));
}

bool is(const Error& err, const Error& target) {
  // cause() hands back a temporary shared_ptr, so the raw pointer stays valid only because each
  // node keeps owning its cause while err holds the head.
  for (const ErrorNode* n = err.node(); n != nullptr; n = n->cause().get()) {
    if (n == target.node() || n->matches(target.node())) return true;
  }
  return false;
}

}  // namespace ondrik
