// A task queue for the tests' httplib servers that starts a thread only when
// a connection finds none idle, up to a limit, and keeps it for the next one.
// httplib's own pool starts eight threads at every server's start and joins
// them at its stop; a test that starts a server per case made some eight
// thousand threads in one case, each costing the sanitizers' mappings.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

namespace ondrik::testkit {

class LazyPool final : public httplib::TaskQueue {
 public:
  // As many connections at once as httplib's own pool serves.
  static constexpr std::size_t kLimit = 8;

  explicit LazyPool(std::size_t limit = kLimit) : limit_(limit) {}
  ~LazyPool() override { shutdown(); }
  LazyPool(const LazyPool&) = delete;
  LazyPool& operator=(const LazyPool&) = delete;

  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(fn));
    if (idle_ >= jobs_.size() || threads_.size() >= limit_) {
      ready_.notify_one();
      return;
    }
    threads_.emplace_back([this] { work(); });
  }

  // Runs what is queued, then joins every thread (httplib calls it once the
  // accept loop ended).
  void shutdown() override {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      threads.swap(threads_);
    }
    ready_.notify_all();
    for (auto& t : threads) t.join();
  }

  // Plugs the pool into a server: `s.new_task_queue = LazyPool::factory();`.
  static std::function<httplib::TaskQueue*()> factory(std::size_t limit = kLimit) {
    return [limit] { return new LazyPool(limit); };
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mu_);
        ++idle_;
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;
        fn = std::move(jobs_.front());
        jobs_.pop_front();
      }
      fn();
    }
  }

  const std::size_t limit_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace ondrik::testkit
