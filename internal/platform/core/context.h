// The run context: cancellation that a signal handler can trigger, an
// interruptible sleep, and values carried down to the executed command.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "internal/platform/core/errors.h"

namespace ondrik {

// The sentinel every cancellation error matches.
inline constexpr Sentinel ErrCanceled{[] { return newError("context canceled"); }};

// Shared cancellation state. cancel() is async-signal-safe: it sets an atomic
// flag and writes one byte to a pipe that waiters poll.
class CancelState;

class Context {
 public:
  // A context that is never cancelled and carries no values.
  static Context background();

  // A child context that is cancelled by its own cancel() or with its parent.
  // Returns the child; call cancel() on it to cancel.
  Context withCancel() const;

  // A child that carries `value` under `key` (compared by address).
  Context withValue(const void* key, std::shared_ptr<const void> value) const;
  // The value under `key`, searching from this context up to the root.
  std::shared_ptr<const void> value(const void* key) const;

  // Cancels this context (and every child made from it). Safe to call from a
  // signal handler once the context exists.
  void cancel() const;
  bool cancelled() const;
  // "context canceled" (ErrCanceled) when cancelled, else an error-free
  // state (never called then).
  Error err() const;

  // Sleeps for `d` or until cancelled; true when the full time passed.
  bool sleepFor(std::chrono::nanoseconds d) const;

  // File descriptors that become readable on cancellation (for poll loops).
  std::vector<int> cancelFds() const;

 private:
  struct Node;
  explicit Context(std::shared_ptr<const Node> n) : node_(std::move(n)) {}
  std::shared_ptr<const Node> node_;
};

}  // namespace ondrik
