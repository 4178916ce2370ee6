#include "cmd/ondrik/internal/signer/signer.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "internal/platform/codec/values.h"
#include "internal/platform/core/strfmt.h"
#include "internal/platform/httpx/proxy.h"
#include "internal/platform/httpx/url.h"

namespace ondrik::signer {
namespace {

std::string dirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// What must be safe for `path` to be safe: the file it names, its
// directory and, through each symbolic link on the way to the file, the
// directory of the link's target (dlopen loads what the links lead to).
std::vector<std::string> pathsGuarding(const std::string& path) {
  std::vector<std::string> out{path, dirOf(path)};
  std::string hop = path;
  for (int links = 0; links < 40; ++links) {
    struct stat st {};
    if (::lstat(hop.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(hop, ec);
    if (ec) break;
    hop = target.is_absolute() ? target.string() : dirOf(hop) + "/" + target.string();
    // Named as it really is: "../lib" from a link's directory reads badly.
    const std::filesystem::path dir = std::filesystem::weakly_canonical(dirOf(hop), ec);
    out.push_back(ec ? dirOf(hop) : dir.string());
  }
  return out;
}

}  // namespace

// A library that someone else could have replaced is never loaded.
std::optional<std::string> unsafeLibraryReason(const std::string& path) {
  const uid_t me = ::geteuid();
  for (const std::string& p : pathsGuarding(path)) {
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
  LibraryClient(std::unique_ptr<Connection> conn, std::chrono::milliseconds timeout)
      : conn_(std::move(conn)), timeout_(timeout) {}

  Result<OpenRotationResponse> OpenRotation(const Context& ctx, const OpenRotationRequest& req) override {
    OpenRotationResponse resp;
    TRY(finished(ctx, [&](const CallLimits& limits) { return conn_->openRotation(limits, req, resp); }));
    return resp;
  }
  Result<CloseRotationResponse> CloseRotation(const Context& ctx, const CloseRotationRequest& req) override {
    CloseRotationResponse resp;
    TRY(finished(ctx, [&](const CallLimits& limits) { return conn_->closeRotation(limits, req, resp); }));
    return resp;
  }

 private:
  template <class Call>
  Result<void> finished(const Context& ctx, Call call) {
    const std::vector<int> fds = ctx.cancelFds();
    const auto started = std::chrono::steady_clock::now();
    const CallStatus st = call(CallLimits{std::span<const int>(fds), timeout_});
    if (st.code == 0) return ok();
    if (st.code == kCodeCanceled && ctx.cancelled())
      return fail(Error(std::make_shared<RpcError>(st.code, ctx.err().text(), true)));
    // Our own limit, in the words the HTTP transport uses for its own. The
    // library's timer runs on another clock and may fire a little before
    // ours reads the whole limit as gone.
    const auto slack = std::min<std::chrono::steady_clock::duration>(timeout_ / 10, std::chrono::milliseconds(100));
    if (st.code == kCodeDeadlineExceeded && std::chrono::steady_clock::now() - started + slack >= timeout_)
      return fail(Error(std::make_shared<RpcError>(st.code, "context deadline exceeded", false)));
    return fail(Error(std::make_shared<RpcError>(st.code, st.message, false)));
  }

  std::unique_ptr<Connection> conn_;
  std::chrono::milliseconds timeout_;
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

bool RpcError::matches(const ErrorNode* target) const { return byContext_ && target == ErrCanceled.node(); }

std::vector<std::string> libraryCandidates() {
  std::vector<std::string> out;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // The kernel's link names the executable's real path, never a link to it.
    out.push_back((exe.parent_path() / kLibraryFileName).string());
    out.push_back((exe.parent_path() / ONDRIK_SIGNER_INSTALL_DIR / kLibraryFileName).lexically_normal().string());
  }
#ifdef ONDRIK_SIGNER_BUILD_DIR
  const std::string built = std::string(ONDRIK_SIGNER_BUILD_DIR) + "/" + kLibraryFileName;
  if (std::find(out.begin(), out.end(), built) == out.end()) out.push_back(built);
#endif
  return out;
}

namespace {

// A host and port as gRPC splits them: "host:port", "[v6]:port", "host",
// "[v6]", or an IPv6 address without brackets (no port); the host without
// brackets, the port possibly empty.
struct HostPort {
  std::string host;
  std::string port;
};

HostPort splitHostPort(std::string_view s) {
  if (s.starts_with('[')) {
    if (const auto close = s.find(']'); close != std::string_view::npos) {
      HostPort hp{std::string(s.substr(1, close - 1)), {}};
      if (close + 1 < s.size() && s[close + 1] == ':') hp.port = s.substr(close + 2);
      return hp;
    }
  }
  const auto colon = s.find(':');
  if (colon != std::string_view::npos && s.find(':', colon + 1) == std::string_view::npos)
    return {std::string(s.substr(0, colon)), std::string(s.substr(colon + 1))};
  return {std::string(s), {}};
}

std::string joinHostPort(const std::string& host, std::string_view port) {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::string(port);
}

// The resolver schemes of gRPC, which takes a target beginning with one of
// them as a URI; any other target is a name for DNS.
constexpr std::array<std::string_view, 9> kGrpcSchemes = {
    "dns", "ipv4", "ipv6", "unix", "unix-abstract", "vsock", "xds", "google-c2p", "google-c2p-experimental"};

// What of `target` DNS resolves: the target itself, or the path of a dns:
// URI ("dns:host:port", "dns:///host:port", "dns://server/host:port");
// nothing for a target of gRPC's other schemes.
std::optional<std::string_view> dnsNameOf(std::string_view target) {
  const auto colon = target.find(':');
  if (colon == std::string_view::npos) return target;
  const std::string_view scheme = target.substr(0, colon);
  if (scheme == "dns") {
    std::string_view path = target.substr(colon + 1);
    if (path.starts_with("//")) {
      const auto slash = path.find('/', 2);
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    if (path.starts_with('/')) path.remove_prefix(1);
    return path;
  }
  if (std::find(kGrpcSchemes.begin(), kGrpcSchemes.end(), scheme) != kGrpcSchemes.end()) return std::nullopt;
  return target;
}

// `span` of `text` with what comes before its last "@" (a user part)
// replaced by "***"; false when it holds none.
bool maskUserPartIn(std::string& text, std::size_t from, std::size_t to) {
  const auto at = std::string_view(text).substr(from, to - from).rfind('@');
  if (at == std::string_view::npos) return false;
  text.replace(from, at, "***");
  return true;
}

// The proxy as the channel uses it, or why it cannot carry the channel; the
// URL is shown with its password masked, after the variable that named it.
Result<HttpProxy> httpProxyAt(const httpx::ProxyUrl& url, const TextMask* mask) {
  // gRPC speaks CONNECT in the clear only: not to a TLS proxy, nor SOCKS.
  if (url.scheme != "http")
    return failf("{} {}: only http:// proxies can carry the signer's connection", url.variable,
                 quoteShown(httpx::redactUrl(url.url), mask));
  HttpProxy proxy;
  // libcurl's default for a proxy, so that both transports reach the same one.
  proxy.address = joinHostPort(url.host, url.port.empty() ? "1080" : url.port);
  // The user and the password as libcurl decodes them.
  if (url.hasUser) proxy.authorization = "Basic " + codec::encodeBase64(url.user + ":" + url.password);
  return proxy;
}

}  // namespace

std::optional<std::string> userPartMasked(const std::string& endpoint) {
  const auto name = dnsNameOf(endpoint);
  if (!name) return std::nullopt;
  std::string shown = endpoint;
  bool found = false;
  // The name first: it stands behind a dns: URI's authority.
  if (!name->empty()) {
    const std::size_t at = static_cast<std::size_t>(name->data() - endpoint.data());
    found = maskUserPartIn(shown, at, at + name->size());
  }
  // The DNS server a "dns://server/host:port" target names.
  if (constexpr std::string_view kDnsAuthority = "dns://"; endpoint.starts_with(kDnsAuthority)) {
    const std::size_t slash = shown.find('/', kDnsAuthority.size());
    found = maskUserPartIn(shown, kDnsAuthority.size(), slash == std::string::npos ? shown.size() : slash) || found;
  }
  if (!found) return std::nullopt;
  return shown;
}

Result<DialTarget> dialTargetFor(const std::string& endpoint, const EnvLookup& env, const TextMask* mask) {
  DialTarget to{endpoint, std::nullopt};
  const auto name = dnsNameOf(endpoint);
  if (!name) return to;
  const HostPort hp = splitHostPort(*name);
  if (hp.host.empty()) return to;  // gRPC's to refuse
  TRY_ASSIGN(url, httpx::usableProxyFor(httpx::proxyConfigFromEnv(env), "https", hp.host, hp.port, mask));
  if (!url) return to;
  TRY_ASSIGN(proxy, httpProxyAt(*url, mask));
  // gRPC's resolver takes 443 for a name without a port.
  proxy.tunnelTo = joinHostPort(hp.host, hp.port.empty() ? "443" : hp.port);
  proxy.authority = std::string(*name);
  to.proxy = std::move(proxy);
  return to;
}

Result<std::unique_ptr<SignerServiceClient>> dialSignerClient(const Context& ctx, const std::string& endpoint,
                                                              const EnvLookup& env,
                                                              std::chrono::milliseconds callTimeout) {
  TRY_ASSIGN(to, dialTargetFor(endpoint, env, textMaskOf(ctx)));
  TRY_ASSIGN(lib, library());
  std::string error;
  std::unique_ptr<Connection> conn = lib->dial(to, error);
  if (!conn) return fail(newError(error));
  return std::unique_ptr<SignerServiceClient>(std::make_unique<LibraryClient>(std::move(conn), callTimeout));
}

}  // namespace ondrik::signer
