// The signing client library: the generated SignerService stub over one
// plaintext HTTP/2 channel, behind the plain interface of messages.h.
#include <grpc/support/log.h>
#include <grpcpp/grpcpp.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <string>

#include "cmd/ondrik/internal/signer/messages.h"
#include "pkg/proto/signing/v1/signing.grpc.pb.h"

namespace ondrik::signer {
namespace {

namespace pb = ::korvane::signing::v1;

// How long a call waits for its answer before looking at the cancellation
// descriptors again: a completion queue has no descriptor that a poll beside
// them (fsx::waitFor) could wait on.
constexpr auto kCancelPollInterval = std::chrono::milliseconds(10);

bool anyReadable(std::span<const int> fds) {
  if (fds.empty()) return false;
  std::vector<pollfd> p;
  for (int fd : fds) p.push_back({fd, POLLIN, 0});
  return ::poll(p.data(), p.size(), 0) > 0;
}

// gRPC writes its own diagnostics to standard error; the tool's standard
// error carries the tool's lines only.
void silenceGrpcLog(gpr_log_func_args*) {}

CallStatus statusOf(const grpc::Status& s) { return {static_cast<int>(s.error_code()), s.error_message()}; }

// One unary call on a completion queue of its own, so that the caller's
// thread can watch the cancellation descriptors while it waits.
template <class Resp, class Start>
CallStatus unary(const CallLimits& limits, Start start, Resp& resp) {
  if (anyReadable(limits.cancelFds))
    return {static_cast<int>(grpc::StatusCode::CANCELLED), "Cancelled before start"};
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + limits.timeout);
  grpc::CompletionQueue cq;
  grpc::Status status;
  auto call = start(&ctx, &cq);
  call->StartCall();
  int tag = 0;
  call->Finish(&resp, &status, &tag);
  bool cancelled = false;
  // False when the answer came but could not be parsed into `resp`: the
  // status then still says OK.
  bool finishedOk = false;
  for (;;) {
    void* got = nullptr;
    bool ok = false;
    const auto next = cq.AsyncNext(&got, &ok, std::chrono::system_clock::now() + kCancelPollInterval);
    if (next == grpc::CompletionQueue::GOT_EVENT) finishedOk = ok;
    if (next != grpc::CompletionQueue::TIMEOUT) break;
    if (!cancelled && anyReadable(limits.cancelFds)) {
      ctx.TryCancel();  // the Finish event follows with CANCELLED
      cancelled = true;
    }
  }
  cq.Shutdown();
  void* got = nullptr;
  bool ok = false;
  while (cq.Next(&got, &ok)) {
  }
  if (status.ok() && !finishedOk)
    return {static_cast<int>(grpc::StatusCode::INTERNAL),
            "the signer's reply is not a valid " + resp.GetTypeName()};
  return statusOf(status);
}

Timestamp timestampOf(const google::protobuf::Timestamp& t) { return {t.seconds(), t.nanos()}; }

class GrpcConnection final : public Connection {
 public:
  explicit GrpcConnection(std::shared_ptr<grpc::Channel> channel)
      : channel_(std::move(channel)), stub_(pb::SignerService::NewStub(channel_)) {}

  CallStatus openRotation(const CallLimits& limits, const OpenRotationRequest& req,
                          OpenRotationResponse& resp) override {
    pb::OpenRotationRequest in;
    in.set_scope(req.scope);
    in.set_new_key_id(req.newKeyId);
    pb::OpenRotationResponse out;
    CallStatus st = unary(
        limits,
        [&](grpc::ClientContext* ctx, grpc::CompletionQueue* cq) {
          return stub_->PrepareAsyncOpenRotation(ctx, in, cq);
        },
        out);
    if (st.code != 0) return st;
    resp.oldKeyId = out.old_key_id();
    resp.newKeyId = out.new_key_id();
    if (out.has_opened_at()) resp.openedAt = timestampOf(out.opened_at());
    if (out.has_closes_at()) resp.closesAt = timestampOf(out.closes_at());
    return st;
  }

  CallStatus closeRotation(const CallLimits& limits, const CloseRotationRequest& req,
                           CloseRotationResponse&) override {
    pb::CloseRotationRequest in;
    in.set_scope(req.scope);
    in.set_old_key_id(req.oldKeyId);
    in.set_new_key_id(req.newKeyId);
    pb::CloseRotationResponse out;  // fields it does not declare are ignored
    return unary(
        limits,
        [&](grpc::ClientContext* ctx, grpc::CompletionQueue* cq) {
          return stub_->PrepareAsyncCloseRotation(ctx, in, cq);
        },
        out);
  }

 private:
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<pb::SignerService::Stub> stub_;
};

// The channel arguments gRPC's own proxy support sets once it has chosen a
// proxy: with them the HTTP CONNECT handshaker, which runs on every client
// connection, opens the tunnel before HTTP/2 starts. They are not in gRPC's
// public headers, but have kept these names since the handshaker came.
constexpr const char* kHttpConnectServer = "grpc.http_connect_server";
constexpr const char* kHttpConnectHeaders = "grpc.http_connect_headers";  // "Name:value" lines

std::unique_ptr<Connection> dial(const DialTarget& to, std::string& error) {
  // Plaintext HTTP/2 and nothing else: no call credentials, no metadata
  // beyond the user agent.
  // gRPC's own proxy look-up stays off: it would read grpc_proxy,
  // https_proxy, http_proxy, no_grpc_proxy and no_proxy from the process
  // environment by rules of its own, while the tool has already chosen.
  grpc::ChannelArguments args;
  args.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
  // The user agent names the tool first, before gRPC's own.
  args.SetUserAgentPrefix(ONDRIK_USER_AGENT);
  std::string target = to.target;
  if (to.proxy) {
    // What gRPC's proxy mapper does with a proxy it found, done here with
    // the tool's choice: resolve and connect to the proxy, tunnel to the
    // signer, and name the signer as the calls' authority.
    target = "dns:///" + to.proxy->address;
    args.SetString(GRPC_ARG_DEFAULT_AUTHORITY, to.proxy->authority);
    args.SetString(kHttpConnectServer, to.proxy->tunnelTo);
    if (!to.proxy->authorization.empty())
      args.SetString(kHttpConnectHeaders, "Proxy-Authorization:" + to.proxy->authorization);
  }
  // Creating the channel does not connect.
  auto channel = grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), args);
  if (!channel) {
    error = "cannot create a channel for " + to.target;
    return nullptr;
  }
  return std::make_unique<GrpcConnection>(std::move(channel));
}

}  // namespace
}  // namespace ondrik::signer

extern "C" const ondrik::signer::LibraryEntry* ondrik_signer_library() {
  static const ondrik::signer::LibraryEntry entry = [] {
    gpr_set_log_function(&ondrik::signer::silenceGrpcLog);
    return ondrik::signer::LibraryEntry{ondrik::signer::kLibraryVersion, &ondrik::signer::dial};
  }();
  return &entry;
}
