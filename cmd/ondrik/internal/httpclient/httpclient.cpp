#include "cmd/ondrik/internal/httpclient/httpclient.h"

#include "cmd/ondrik/internal/profile/profile.h"
#include "internal/platform/httpx/transport.h"
#include "internal/platform/core/sent_secrets.h"
#include "internal/platform/core/trim.h"

namespace ondrik::httpclient {
namespace {

std::shared_ptr<httpx::Doer> httpClient(const Options& opts) {
  httpx::Options o;
  o.Timeout = opts.Timeout;
  return httpx::NewClient(o);
}

Result<std::shared_ptr<client::ClientInterface>> build(const std::string& server,
                                                       std::vector<client::ClientOption> options) {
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
  return build(server, {client::WithHTTPClient(httpClient(opts)), client::WithRequestEditorFn(bearerEditor(trimmed))});
}

Result<std::shared_ptr<client::ClientInterface>> NewUnauthenticatedClient(const std::string& server,
                                                                          const Options& opts) {
  if (server.empty()) return fail(ErrEmptyServer);
  return build(server, {client::WithHTTPClient(httpClient(opts))});
}

}  // namespace ondrik::httpclient
