// A real gRPC SignerService on 127.0.0.1 for the signing tests, built on the
// generated service base. It plays scripted answers and records each call:
// the method, the request's fields as protobuf's one-line text form, and the
// call's metadata. No gRPC header is needed to use it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ondrik::signingtest {

struct Stamp {
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
};

// One scripted answer.
struct SignerAnswer {
  int code = 0;  // gRPC status code; 0 answers with the fields below
  std::string message;
  std::string oldKeyId;
  std::string newKeyId;
  std::optional<Stamp> openedAt;
  std::optional<Stamp> closesAt;
  bool hang = false;            // never answers; waits until the caller cancels
  bool undeclaredField = false;  // adds a field the schema does not declare
};

// A failed call with gRPC status `code`.
inline SignerAnswer failing(int code, std::string message) {
  SignerAnswer a;
  a.code = code;
  a.message = std::move(message);
  return a;
}
// A rotation answer; `undeclared` adds a field the schema does not declare.
inline SignerAnswer rotation(std::string oldKeyId, std::string newKeyId, std::optional<Stamp> openedAt,
                             std::optional<Stamp> closesAt, bool undeclared = false) {
  SignerAnswer a;
  a.oldKeyId = std::move(oldKeyId);
  a.newKeyId = std::move(newKeyId);
  a.openedAt = openedAt;
  a.closesAt = closesAt;
  a.undeclaredField = undeclared;
  return a;
}
// A call that is never answered.
inline SignerAnswer hanging() {
  SignerAnswer a;
  a.hang = true;
  return a;
}

struct ReceivedCall {
  std::string method;   // "/korvane.signing.v1.SignerService/OpenRotation"
  std::string request;  // 'scope: "platform" new_key_id: "k2"'
  std::vector<std::pair<std::string, std::string>> metadata;
  bool sawCancel = false;  // a hanging call that the caller cancelled
};

class FakeSigner {
 public:
  FakeSigner();
  ~FakeSigner();
  FakeSigner(const FakeSigner&) = delete;
  FakeSigner& operator=(const FakeSigner&) = delete;

  // "127.0.0.1:<port>"
  const std::string& endpoint() const { return endpoint_; }

  // Answers for the next calls of each method, in order; with none left a
  // call answers OK with no fields.
  void answerOpen(SignerAnswer a);
  void answerClose(SignerAnswer a);

  std::vector<ReceivedCall> calls() const;
  // Waits until `n` calls arrived; false on time-out.
  bool waitForCalls(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until a hanging call saw its cancellation; false on time-out.
  bool waitForCancel(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string endpoint_;
};

// A signer that answers every rotation call with status OK and `reply` as
// the message's bytes, whether or not they are one.
class RawSigner {
 public:
  explicit RawSigner(std::string reply);
  ~RawSigner();
  RawSigner(const RawSigner&) = delete;
  RawSigner& operator=(const RawSigner&) = delete;

  const std::string& endpoint() const { return endpoint_; }
  int calls() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string endpoint_;
};

}  // namespace ondrik::signingtest
