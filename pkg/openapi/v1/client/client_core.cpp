/*
 * Fills a client core from its options and carries each request from the builder's result to the
 * doer. Options are closures that write into the core while initClient runs; afterwards send takes
 * the server, editors and doer from it. The header check follows the editors, so it also covers
 * what they put into the request.
 */
#include "pkg/openapi/v1/client/client_core.h"

#include "internal/platform/core/ascii.h"
#include "internal/platform/core/strfmt.h"
#include "internal/platform/httpx/transport.h"
#include "internal/platform/httpx/url.h"

namespace ondrik::client {

ClientOption WithHTTPClient(std::shared_ptr<HttpRequestDoer> doer) {
  return [doer = std::move(doer)](ClientCore& c) -> Result<void> {
    // Copied rather than moved, so one option can be applied to several clients, which then share
    // the doer.
    c.Doer = doer;
    return ok();
  };
}

ClientOption WithRequestEditorFn(RequestEditorFn fn) {
  return [fn = std::move(fn)](ClientCore& c) -> Result<void> {
    c.RequestEditors.push_back(fn);
    return ok();
  };
}

Result<void> ClientCore::applyEditors(const Context& ctx, httpx::Request& req,
                                      const std::vector<RequestEditorFn>& additionalEditors) const {
  for (const auto& e : RequestEditors) TRY(e(ctx, req));
  for (const auto& e : additionalEditors) TRY(e(ctx, req));
  return ok();
}

Result<httpx::Response> ClientCore::send(const Context& ctx, Result<httpx::Request> built,
                                         const std::vector<RequestEditorFn>& reqEditors) const {
  if (!built.has_value()) {
    // The builder has no context: a server URL that does not parse is
    // reported again, quoted as the run's mask shows it.
    if (auto server = httpx::url::parse(Server, textMaskOf(ctx)); !server.has_value()) return fail(server.error());
    // The server itself parses, so the fault lies elsewhere, such as in a path value, and the
    // builder's own error stands.
    return fail(std::move(built).error());
  }
  httpx::Request req = std::move(built).value();
  // Bound before the editors run, so that they already find the context in the request.
  req.ctx = ctx;
  TRY(applyEditors(ctx, req, reqEditors));
  TRY(checkHeaders(req.header));
  return Doer->Do(req);
}

namespace {

bool isTokenChar(unsigned char c) {
  if (ascii::isAlnum(static_cast<char>(c))) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

Result<void> checkHeaders(const httpx::Headers& header) {
  for (const auto& [name, value] : header.all()) {
    // The loop alone would accept an empty name.
    bool nameOk = !name.empty();
    for (char c : name) nameOk = nameOk && isTokenChar(static_cast<unsigned char>(c));
    if (!nameOk) return failf("invalid header field name {}", quote(name));
    for (char ch : value) {
      // With a signed char, bytes from 0x80 up would be negative and fall under the 0x20 test.
      const auto c = static_cast<unsigned char>(ch);
      if ((c < 0x20 && c != '\t') || c == 0x7f) {
        // The value itself is left out: it may be a credential.
        return failf("invalid header field value for {}: control character", quote(name));
      }
    }
  }
  return ok();
}

Result<void> initClient(ClientCore& c, std::string server, std::vector<ClientOption> options) {
  c.Server = std::move(server);
  for (auto& opt : options) TRY(opt(c));
  // Done after the options, since an option may change Server. Without the slash, resolving a
  // relative path would drop the last segment of the base path.
  if (c.Server.empty() || c.Server.back() != '/') c.Server += '/';
  if (!c.Doer) c.Doer = httpx::NewClient();
  return ok();
}

}  // namespace ondrik::client
