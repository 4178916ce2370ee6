#include "cmd/ondrik/internal/httpclient/httpclient.h"

#include "cmd/ondrik/internal/profile/profile.h"
#include "cmd/ondrik/internal/secrets/sent_secrets.h"
#include "internal/platform/core/trim.h"
#include "internal/platform/dynload/library.h"
#include "internal/platform/httpx/transport.h"
#include "internal/platform/httpx/urlparts.h"

namespace ondrik::httpclient {
namespace {

// The transport's library is opened here, before any request is built, so
// that a system without it gets the reason and nothing else.
Result<std::shared_ptr<httpx::Doer>> httpClient(const Options& opts) {
  TRY(dynload::curl());
  httpx::Options o;
  o.Timeout = opts.Timeout;
  return httpx::NewClient(o);
}

Result<std::shared_ptr<client::ClientInterface>> build(const std::string& server,
                                                       std::vector<client::ClientOption> options) {
  options.push_back(client::WithRequestEditorFn([](const Context&, httpx::Request& req) -> Result<void> {
    req.header.set("User-Agent", ONDRIK_USER_AGENT);
    return ok();
  }));
  auto c = client::NewClient(server, std::move(options));
  if (!c) return fail(c.error());
  return std::shared_ptr<client::ClientInterface>(std::move(*c));
}

}  // namespace

client::RequestEditorFn bearerEditor(std::string token) {
  return [token = std::move(token)](const Context& ctx, httpx::Request& req) -> Result<void> {
    // Recorded for the run's error line, which masks a token sent back.
    if (const SentSecrets* sent = SentSecrets::from(ctx)) sent->add(token);
    req.header.set("Authorization", "Bearer " + token);
    return ok();
  };
}

Result<std::shared_ptr<client::ClientInterface>> NewClient(const std::string& server, const std::string& token,
                                                           const Options& opts) {
  if (server.empty()) return fail(ErrEmptyServer);
  std::string trimmed(ondrik::trimSpace(token));
  if (trimmed.empty()) return fail(ErrEmptyToken);
  // Checked here, where every source of the token meets: the transport would
  // only call an oversized header block "Out of memory".
  if (trimmed.size() > profile::kMaxTokenBytes)
    return failf("bearer token exceeds the {}-byte limit", profile::kMaxTokenBytes);
  TRY_ASSIGN(http, httpClient(opts));
  return build(server, {client::WithHTTPClient(std::move(http)), client::WithRequestEditorFn(bearerEditor(trimmed))});
}

Result<std::shared_ptr<client::ClientInterface>> NewUnauthenticatedClient(const std::string& server,
                                                                          const Options& opts) {
  if (server.empty()) return fail(ErrEmptyServer);
  TRY_ASSIGN(http, httpClient(opts));
  // The transport would send the server URL's user part as Basic
  // authorization: a request of this client goes without one.
  return build(server, {client::WithHTTPClient(std::move(http)),
                        client::WithRequestEditorFn([](const Context&, httpx::Request& req) -> Result<void> {
                          req.url = httpx::withoutCredentials(req.url);
                          return ok();
                        })});
}

}  // namespace ondrik::httpclient
