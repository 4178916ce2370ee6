// A run interrupted while it waits: the run goes on a thread of its own and
// the test's thread signals itself, so the run can only learn of the signal
// through its context's cancellation, never through a system call the
// signal happened to interrupt. Header-only, like temp_dir.h.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/run_cli.h"

namespace ondrik::testkit {

// What the run ended with. What ended its wait is the test's to say from
// that (an interrupted wait reads "context canceled"), never a time taken.
struct InterruptedRun {
  RunResult res;
};

// Runs `args` against `api` (runCli) and sends `sig` to the test's thread every few
// milliseconds until the run ends: the first once `ready` holds (when
// given) and `settle` has passed, so the run is most likely waiting by
// then; a signal that comes before or after the run's own signal watch is
// absorbed. A run still going after `giveUp` is unblocked with `rescue` (a
// writer for the pipe it waits on, say), so a run that never ends fails the
// test instead of hanging it. `env` is runCli's.
inline InterruptedRun runInterrupted(const FakeControlPlane& api, std::vector<std::string> args, int sig, const std::function<void()>& rescue,
                                     const std::function<bool()>& ready = {},
                                     std::chrono::milliseconds settle = std::chrono::milliseconds(150),
                                     std::chrono::seconds giveUp = std::chrono::seconds(5),
                                     std::map<std::string, std::string> env = {}) {
  struct sigaction quiet {};
  struct sigaction previous {};
  quiet.sa_handler = [](int) {};
  sigemptyset(&quiet.sa_mask);
  ::sigaction(sig, &quiet, &previous);

  std::atomic<bool> done{false};
  InterruptedRun out;
  std::thread runner([&] {
    out.res = runCli(api, std::move(args), std::move(env));
    done = true;
  });
  const auto started = std::chrono::steady_clock::now();
  while (ready && !ready() && !done && std::chrono::steady_clock::now() - started < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(settle);
  const auto sent = std::chrono::steady_clock::now();
  bool rescued = false;
  while (!done) {
    ::pthread_kill(::pthread_self(), sig);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!rescued && std::chrono::steady_clock::now() - sent > giveUp) {
      rescued = true;
      if (rescue) rescue();
    }
  }
  runner.join();
  ::sigaction(sig, &previous, nullptr);
  return out;
}

// Runs `args` (runCli) while `api` answers every request to method and path
// with `answer`, holding back the first answer until the test's thread has
// sent itself `sig`: the run is cancelled while it waits for that answer,
// and learns of it once the answer is in.
inline InterruptedRun runInterruptedAtRequest(std::vector<std::string> args, FakeControlPlane& api,
                                              const std::string& method,
                                              const std::string& path, Answer answer, int sig,
                                              std::chrono::seconds giveUp = std::chrono::seconds(5)) {
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool arrived = false;
    bool released = false;
  };
  auto gate = std::make_shared<Gate>();
  api.always(method, path, [gate, answer, giveUp](const Request&) {
    std::unique_lock lock(gate->mu);
    if (!gate->arrived) {
      gate->arrived = true;
      gate->cv.notify_all();
      gate->cv.wait_for(lock, giveUp, [&] { return gate->released; });
    }
    return answer;
  });

  struct sigaction quiet {};
  struct sigaction previous {};
  quiet.sa_handler = [](int) {};
  sigemptyset(&quiet.sa_mask);
  ::sigaction(sig, &quiet, &previous);

  InterruptedRun out;
  std::thread runner([&] { out.res = runCli(api, std::move(args)); });
  {
    std::unique_lock lock(gate->mu);
    gate->cv.wait_for(lock, giveUp, [&] { return gate->arrived; });
  }
  ::pthread_kill(::pthread_self(), sig);
  {
    std::lock_guard lock(gate->mu);
    gate->released = true;
  }
  gate->cv.notify_all();
  runner.join();
  ::sigaction(sig, &previous, nullptr);
  return out;
}

}  // namespace ondrik::testkit
