/*
 * Contexts form a chain of nodes linked from child to parent, so a child shares its ancestors'
 * state and keeps them alive. A node below the root adds either a cancellation state or a key with
 * its value, and lookups walk towards the root. Cancelling sets a flag and makes a pipe readable;
 * sleepFor polls the pipes of the whole chain and then checks the flags, so cancelling an ancestor
 * ends the sleep early.
 */
#include "internal/platform/core/context.h"

#include <poll.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <cerrno>

namespace ondrik {

class CancelState {
 public:
  CancelState() {
    // Without a pipe the flag still works, but cancelFds has no descriptor to offer, so a sleep
    // notices cancellation only when its poll returns for another reason.
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
  }
  ~CancelState() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  CancelState(const CancelState&) = delete;
  CancelState& operator=(const CancelState&) = delete;

  void cancel() {
    // Only the first call writes, and nothing here reads the byte, so the pipe stays readable and
    // also wakes a waiter that starts polling later.
    if (!flag_.exchange(true) && fds_[1] >= 0) {
      char b = 1;
      [[maybe_unused]] auto n = ::write(fds_[1], &b, 1);
    }
  }
  bool cancelled() const { return flag_.load(); }
  int readFd() const { return fds_[0]; }

 private:
  std::atomic<bool> flag_{false};
  int fds_[2]{-1, -1};
};

struct Context::Node {
  std::shared_ptr<const Node> parent;
  std::shared_ptr<CancelState> cancel;  // set on roots of cancellation
  const void* key = nullptr;
  std::shared_ptr<const void> value;
};

Context Context::background() {
  static const auto root = std::make_shared<const Node>();
  return Context(root);
}

Context Context::withCancel() const {
  auto n = std::make_shared<Node>();
  n->parent = node_;
  n->cancel = std::make_shared<CancelState>();
  return Context(std::move(n));
}

Context Context::withValue(const void* key, std::shared_ptr<const void> value) const {
  auto n = std::make_shared<Node>();
  n->parent = node_;
  n->key = key;
  n->value = std::move(value);
  return Context(std::move(n));
}

std::shared_ptr<const void> Context::value(const void* key) const {
  for (const Node* n = node_.get(); n != nullptr; n = n->parent.get()) {
    // The root and cancellation nodes hold a null key, so a null lookup must not match them.
    if (n->key == key && key != nullptr) return n->value;
  }
  return nullptr;
}

void Context::cancel() const {
  for (const Node* n = node_.get(); n != nullptr; n = n->parent.get()) {
    // Stops at the nearest state, so cancelling a value child also cancels the context it was made
    // from.
    if (n->cancel) {
      n->cancel->cancel();
      return;
    }
  }
}

bool Context::cancelled() const {
  for (const Node* n = node_.get(); n != nullptr; n = n->parent.get()) {
    if (n->cancel && n->cancel->cancelled()) return true;
  }
  return false;
}

Error Context::err() const { return ErrCanceled; }

std::vector<int> Context::cancelFds() const {
  std::vector<int> fds;
  for (const Node* n = node_.get(); n != nullptr; n = n->parent.get()) {
    if (n->cancel && n->cancel->readFd() >= 0) fds.push_back(n->cancel->readFd());
  }
  return fds;
}

bool Context::sleepFor(std::chrono::nanoseconds d) const {
  using clock = std::chrono::steady_clock;
  // A pause longer than the clock can count (a server's interval of years)
  // ends at the clock's last moment rather than overflowing.
  const auto now = clock::now();
  const auto room = clock::time_point::max() - now;
  const auto end = d >= room ? clock::time_point::max() : now + std::chrono::duration_cast<clock::duration>(d);
  auto fds = cancelFds();
  std::vector<pollfd> pfds;
  for (int fd : fds) pfds.push_back(pollfd{fd, POLLIN, 0});
  for (;;) {
    if (cancelled()) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now());
    if (left.count() <= 0) {
      if (clock::now() >= end) return true;
      // With 0.4 ms left the cast gives 0; waiting 1 ms avoids both an early return and a busy
      // loop.
      left = std::chrono::milliseconds(1);
    }
    // poll's time-out is an int of milliseconds: a longer wait goes round again.
    const auto waitMs = std::min<std::chrono::milliseconds::rep>(left.count(), std::numeric_limits<int>::max());
    int rc = ::poll(pfds.data(), pfds.size(), static_cast<int>(waitMs));
    if (rc < 0 && errno != EINTR) return !cancelled();
  }
}

}  // namespace ondrik
