#include "cmd/ondrik/internal/signer/signer.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

namespace ondrik::signer {
namespace {

std::string dirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

// A library that someone else could have replaced is never loaded.
std::optional<std::string> unsafeLibraryReason(const std::string& path) {
  const uid_t me = ::geteuid();
  for (const std::string& p : {path, dirOf(path)}) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return fmt::format("{}: cannot be examined", p);
    if (st.st_uid != 0 && st.st_uid != me) return fmt::format("{}: owned by another user", p);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return fmt::format("{}: writable by group or others", p);
  }
  return std::nullopt;
}

namespace {

Result<const LibraryEntry*> load() {
  std::vector<std::string> looked;
  for (const std::string& path : libraryCandidates()) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      looked.push_back(path);
      continue;
    }
    if (auto why = unsafeLibraryReason(path)) return failf("load signer client: refusing {}", *why);
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* e = ::dlerror();
      return failf("load signer client: {}", e != nullptr ? e : path);
    }
    // Loaded for the rest of the process: gRPC's threads outlive any one call.
    using EntryFn = const LibraryEntry* (*)();
    auto entry = reinterpret_cast<EntryFn>(::dlsym(handle, kLibraryEntrySymbol));
    if (entry == nullptr) return failf("load signer client: {}: no {} in it", path, kLibraryEntrySymbol);
    const LibraryEntry* e = entry();
    if (e == nullptr || e->version != kLibraryVersion || e->dial == nullptr)
      return failf("load signer client: {}: built for another version of ondrik", path);
    return e;
  }
  return failf("load signer client: {} not found (looked for {})", kLibraryFileName, fmt::join(looked, ", "));
}

const Result<const LibraryEntry*>& library() {
  static const Result<const LibraryEntry*> loaded = load();
  return loaded;
}

class LibraryClient final : public SignerServiceClient {
 public:
  explicit LibraryClient(std::unique_ptr<Connection> conn) : conn_(std::move(conn)) {}

  Result<OpenRotationResponse> OpenRotation(const Context& ctx, const OpenRotationRequest& req) override {
    OpenRotationResponse resp;
    TRY(finished(ctx, [&](std::span<const int> fds) { return conn_->openRotation(fds, req, resp); }));
    return resp;
  }
  Result<CloseRotationResponse> CloseRotation(const Context& ctx, const CloseRotationRequest& req) override {
    CloseRotationResponse resp;
    TRY(finished(ctx, [&](std::span<const int> fds) { return conn_->closeRotation(fds, req, resp); }));
    return resp;
  }

 private:
  template <class Call>
  Result<void> finished(const Context& ctx, Call call) {
    const std::vector<int> fds = ctx.cancelFds();
    const CallStatus st = call(std::span<const int>(fds));
    if (st.code == 0) return ok();
    if (st.code == kCodeCanceled && ctx.cancelled())
      return fail(Error(std::make_shared<RpcError>(st.code, ctx.err().text(), true)));
    return fail(Error(std::make_shared<RpcError>(st.code, st.message, false)));
  }

  std::unique_ptr<Connection> conn_;
};

}  // namespace

std::string codeName(int code) {
  static constexpr std::array<const char*, 17> kNames = {
      "OK",       "Canceled",     "Unknown",     "InvalidArgument", "DeadlineExceeded", "NotFound",
      "AlreadyExists", "PermissionDenied", "ResourceExhausted", "FailedPrecondition", "Aborted",
      "OutOfRange", "Unimplemented", "Internal", "Unavailable", "DataLoss", "Unauthenticated"};
  if (code >= 0 && code < static_cast<int>(kNames.size())) return kNames[code];
  return fmt::format("Code({})", code);
}

std::string RpcError::text() const { return fmt::format("rpc error: code = {} desc = {}", codeName(code_), message_); }

bool RpcError::matches(const ErrorNode* target) const { return byContext_ && target == Context::Canceled().node(); }

std::vector<std::string> libraryCandidates() {
  std::vector<std::string> out;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) out.push_back((exe.parent_path() / kLibraryFileName).string());
#ifdef ONDRIK_SIGNER_BUILD_DIR
  const std::string built = std::string(ONDRIK_SIGNER_BUILD_DIR) + "/" + kLibraryFileName;
  if (out.empty() || out.front() != built) out.push_back(built);
#endif
  return out;
}

Result<std::unique_ptr<SignerServiceClient>> dialSignerClient(const Context&, const std::string& endpoint) {
  TRY_ASSIGN(lib, library());
  std::string error;
  std::unique_ptr<Connection> conn = lib->dial(endpoint, error);
  if (!conn) return fail(newError(error));
  return std::unique_ptr<SignerServiceClient>(std::make_unique<LibraryClient>(std::move(conn)));
}

}  // namespace ondrik::signer
