// Error values: a text, an optional kind and a chain of causes.
//
// Every layer returns errors up the call chain and puts its own context in
// front ("domain create: post: <cause>"); nothing prints them except the
// exit-status policy, which classifies an error by walking its chain.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace ondrik {

// One link of an error chain. Concrete error kinds derive from it.
class ErrorNode {
 public:
  virtual ~ErrorNode() = default;
  // The complete text of this error, its causes' text included.
  virtual std::string text() const = 0;
  // The wrapped cause, or null at the end of the chain.
  virtual std::shared_ptr<const ErrorNode> cause() const { return nullptr; }
  // Kind test beyond identity: true when this error counts as `target`.
  virtual bool matches(const ErrorNode* /*target*/) const { return false; }
};

class Error {
 public:
  explicit Error(std::shared_ptr<const ErrorNode> node) : node_(std::move(node)) {}

  std::string text() const { return node_->text(); }
  const ErrorNode* node() const { return node_.get(); }
  const std::shared_ptr<const ErrorNode>& ptr() const { return node_; }

  // Two errors are the same error when they share one node (sentinels).
  friend bool operator==(const Error& a, const Error& b) { return a.node_ == b.node_; }

 private:
  std::shared_ptr<const ErrorNode> node_;
};

// A plain error with a fixed text and no cause.
Error newError(std::string text);

// Formats a plain error printf-style through {fmt}: errorf("bad {}", x).
template <typename... A>
Error errorf(fmt::format_string<A...> f, A&&... args) {
  return newError(fmt::format(f, std::forward<A>(args)...));
}

// A sentinel: one error that others are compared with by identity (is, ==).
// The handle is a constant; the error is a function-local static made on first
// use, so no translation unit's start-up depends on another's. Each lambda is
// a type of its own, hence each sentinel its own error:
//
//   inline constexpr Sentinel ErrNotExist{[] { return newError("file does not exist"); }};
class Sentinel {
 public:
  template <typename Make>
  constexpr explicit Sentinel(Make) : get_(&made<Make>) {}

  const Error& error() const { return get_(); }
  operator const Error&() const { return get_(); }
  std::string text() const { return get_().text(); }
  const ErrorNode* node() const { return get_().node(); }

 private:
  template <typename Make>
  static const Error& made() {
    static const Error e = Make{}();
    return e;
  }
  const Error& (*get_)();
};

// "context: <cause text>", with the cause reachable through the chain.
Error wrap(Error cause, std::string_view context);

// An error whose whole text is `text` (which should hold the cause's text,
// as wrap's does) and whose chain continues with `cause`.
Error wrapWithText(Error cause, std::string text);

// True when `err` or any cause in its chain is `target` (by identity) or
// declares that it matches `target`.
bool is(const Error& err, const Error& target);

// The first error in the chain, outermost first, of the kind T.
template <typename T>
const T* as(const Error& err) {
  for (const ErrorNode* n = err.node(); n != nullptr; n = n->cause().get()) {
    if (auto* t = dynamic_cast<const T*>(n)) return t;
  }
  return nullptr;
}

// A value or the error that prevented it. It cannot be dropped: a call whose
// Result is ignored does not compile (-Werror=unused-result), so every error
// is either handled or returned.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using Base = std::expected<T, Error>;
  using Base::Base;
  using Base::operator=;
  Result() = default;
  Result(const Base& b) : Base(b) {}
  Result(Base&& b) : Base(std::move(b)) {}
};

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

template <typename... A>
std::unexpected<Error> failf(fmt::format_string<A...> f, A&&... args) {
  return fail(errorf(f, std::forward<A>(args)...));
}

// Success value of Result<void>.
inline Result<void> ok() { return {}; }

}  // namespace ondrik

#define ONDRIK_CONCAT_INNER(a, b) a##b
#define ONDRIK_CONCAT(a, b) ONDRIK_CONCAT_INNER(a, b)

// Returns the error of a Result-valued expression from the enclosing function.
#define TRY(expr)                                                         \
  do {                                                                    \
    auto&& ondrik_try_r = (expr);                                         \
    if (!ondrik_try_r.has_value())                                        \
      return ::std::unexpected<::ondrik::Error>(ondrik_try_r.error());    \
  } while (0)

// Like TRY, with "context: " put in front of the error.
#define TRY_CTX(expr, context)                                                             \
  do {                                                                                     \
    auto&& ondrik_try_r = (expr);                                                          \
    if (!ondrik_try_r.has_value())                                                         \
      return ::std::unexpected<::ondrik::Error>(::ondrik::wrap(ondrik_try_r.error(), (context))); \
  } while (0)

// Declares `var` holding the value of a Result-valued expression, or returns
// its error from the enclosing function.
#define TRY_ASSIGN(var, expr) TRY_ASSIGN_IMPL(ONDRIK_CONCAT(ondrik_try_, __COUNTER__), var, expr)
#define TRY_ASSIGN_IMPL(tmp, var, expr)                                   \
  auto tmp = (expr);                                                      \
  if (!tmp.has_value()) return ::std::unexpected<::ondrik::Error>(std::move(tmp).error()); \
  auto var = std::move(tmp).value()
