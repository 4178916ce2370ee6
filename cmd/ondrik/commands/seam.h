// A collaborator a command's constructor reads when the tree is built: the
// value set last, or the one it started with. The test kit sets one for the
// length of a scope (tests/testkit/seams.h); the program never does.
#pragma once

#include <mutex>
#include <utility>

namespace ondrik::commands {

template <class T>
class Seam {
 public:
  Seam() = default;
  explicit Seam(T initial) : value_(std::move(initial)) {}
  Seam(const Seam&) = delete;
  Seam& operator=(const Seam&) = delete;

  T get() const {
    std::lock_guard<std::mutex> lock(mu_);
    return value_;
  }
  // Puts `v` in place and returns the value it replaces.
  T exchange(T v) {
    std::lock_guard<std::mutex> lock(mu_);
    std::swap(value_, v);
    return v;
  }

 private:
  mutable std::mutex mu_;
  T value_{};
};

}  // namespace ondrik::commands
