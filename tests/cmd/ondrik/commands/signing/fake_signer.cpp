#include "tests/cmd/ondrik/commands/signing/fake_signer.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <grpcpp/grpcpp.h>

#include "pkg/proto/signing/v1/signing.grpc.pb.h"

namespace ondrik::signingtest {

namespace pb = ::korvane::signing::v1;

namespace {

// `service` on a free port of 127.0.0.1, which goes to `endpoint`.
std::unique_ptr<grpc::Server> serve(grpc::Service* service, std::string& endpoint) {
  grpc::ServerBuilder builder;
  int port = 0;
  builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
  builder.RegisterService(service);
  auto server = builder.BuildAndStart();
  endpoint = "127.0.0.1:" + std::to_string(port);
  return server;
}

}  // namespace

struct FakeSigner::Impl final : pb::SignerService::Service {
  mutable std::mutex mu;
  mutable std::condition_variable changed;
  std::deque<SignerAnswer> open;
  std::deque<SignerAnswer> close;
  std::vector<ReceivedCall> received;
  std::unique_ptr<grpc::Server> server;

  SignerAnswer next(std::deque<SignerAnswer>& q) {
    if (q.empty()) return {};
    SignerAnswer a = q.front();
    q.pop_front();
    return a;
  }

  // Records the call and plays its answer; the fields only on success.
  template <class Req>
  grpc::Status play(grpc::ServerContext* ctx, const char* method, const Req& req, std::deque<SignerAnswer>& q,
                    SignerAnswer& answer) {
    std::size_t index;
    {
      std::lock_guard<std::mutex> lock(mu);
      ReceivedCall call;
      call.method = method;
      call.request = req.ShortDebugString();
      for (const auto& [k, v] : ctx->client_metadata())
        call.metadata.emplace_back(std::string(k.data(), k.size()), std::string(v.data(), v.size()));
      received.push_back(std::move(call));
      index = received.size() - 1;
      answer = next(q);
    }
    changed.notify_all();
    if (answer.hang) {
      while (!ctx->IsCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      {
        std::lock_guard<std::mutex> lock(mu);
        received[index].sawCancel = true;
      }
      changed.notify_all();
      return grpc::Status::CANCELLED;
    }
    return grpc::Status(static_cast<grpc::StatusCode>(answer.code), answer.message);
  }

  static void undeclared(google::protobuf::Message& m) {
    m.GetReflection()->MutableUnknownFields(&m)->AddLengthDelimited(15, "not in the schema");
  }

  grpc::Status OpenRotation(grpc::ServerContext* ctx, const pb::OpenRotationRequest* req,
                            pb::OpenRotationResponse* resp) override {
    SignerAnswer a;
    grpc::Status st = play(ctx, "/korvane.signing.v1.SignerService/OpenRotation", *req, open, a);
    if (!st.ok()) return st;
    resp->set_old_key_id(a.oldKeyId);
    resp->set_new_key_id(a.newKeyId);
    if (a.openedAt) {
      resp->mutable_opened_at()->set_seconds(a.openedAt->seconds);
      resp->mutable_opened_at()->set_nanos(a.openedAt->nanos);
    }
    if (a.closesAt) {
      resp->mutable_closes_at()->set_seconds(a.closesAt->seconds);
      resp->mutable_closes_at()->set_nanos(a.closesAt->nanos);
    }
    if (a.undeclaredField) undeclared(*resp);
    return st;
  }

  grpc::Status CloseRotation(grpc::ServerContext* ctx, const pb::CloseRotationRequest* req,
                             pb::CloseRotationResponse* resp) override {
    SignerAnswer a;
    grpc::Status st = play(ctx, "/korvane.signing.v1.SignerService/CloseRotation", *req, close, a);
    if (st.ok() && a.undeclaredField) undeclared(*resp);
    return st;
  }
};

FakeSigner::FakeSigner() : impl_(std::make_unique<Impl>()) {
  impl_->server = serve(impl_.get(), endpoint_);
}

FakeSigner::~FakeSigner() {
  // Calls still hanging are cancelled by the shutdown's deadline.
  impl_->server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
  impl_->server->Wait();
}

void FakeSigner::answerOpen(SignerAnswer a) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->open.push_back(std::move(a));
}

void FakeSigner::answerClose(SignerAnswer a) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->close.push_back(std::move(a));
}

std::vector<ReceivedCall> FakeSigner::calls() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->received;
}

bool FakeSigner::waitForCalls(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->mu);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->received.size() >= n; });
}

bool FakeSigner::waitForCancel(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->mu);
  return impl_->changed.wait_for(lock, timeout, [&] {
    for (const auto& c : impl_->received)
      if (c.sawCancel) return true;
    return false;
  });
}

struct RawSigner::Impl final
    : pb::SignerService::WithRawCallbackMethod_OpenRotation<
          pb::SignerService::WithRawCallbackMethod_CloseRotation<pb::SignerService::Service>> {
  std::string reply;
  std::atomic<int> calls{0};
  std::unique_ptr<grpc::Server> server;

  grpc::ServerUnaryReactor* answer(grpc::CallbackServerContext* ctx, grpc::ByteBuffer* resp) {
    ++calls;
    grpc::Slice bytes(reply);
    *resp = grpc::ByteBuffer(&bytes, 1);
    grpc::ServerUnaryReactor* r = ctx->DefaultReactor();
    r->Finish(grpc::Status::OK);
    return r;
  }
  grpc::ServerUnaryReactor* OpenRotation(grpc::CallbackServerContext* ctx, const grpc::ByteBuffer*,
                                         grpc::ByteBuffer* resp) override {
    return answer(ctx, resp);
  }
  grpc::ServerUnaryReactor* CloseRotation(grpc::CallbackServerContext* ctx, const grpc::ByteBuffer*,
                                          grpc::ByteBuffer* resp) override {
    return answer(ctx, resp);
  }
};

RawSigner::RawSigner(std::string reply) : impl_(std::make_unique<Impl>()) {
  impl_->reply = std::move(reply);
  impl_->server = serve(impl_.get(), endpoint_);
}

RawSigner::~RawSigner() {
  impl_->server->Shutdown();
  impl_->server->Wait();
}

int RawSigner::calls() const { return impl_->calls.load(); }

}  // namespace ondrik::signingtest
