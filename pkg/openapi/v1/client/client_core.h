// The core that every generated Client method runs through: the client's
// server, doer and editors, the option functions and the one send step
// (build, bind the context, run the editors, check the headers, send).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/platform/core/context.h"
#include "internal/platform/core/errors.h"
#include "internal/platform/httpx/http.h"

namespace ondrik::client {

// What sends a request: the platform's HTTP client, or a test double.
using HttpRequestDoer = httpx::Doer;

// Changes an outgoing request in place (the bearer header above all); an
// error stops the call before anything is sent.
using RequestEditorFn = std::function<Result<void>(const Context& ctx, httpx::Request& req)>;

class ClientCore;

// Applied in order by NewClient to the client under construction.
using ClientOption = std::function<Result<void>(ClientCore& c)>;

// Sets the doer of the client (the last one given wins).
ClientOption WithHTTPClient(std::shared_ptr<HttpRequestDoer> doer);
// Appends an editor that runs on every request of the client.
ClientOption WithRequestEditorFn(RequestEditorFn fn);

class ClientCore {
 public:
  // Base URL of the control plane; ends in "/" once the client is built.
  std::string Server;
  // Sends each request; never empty once the client is built.
  std::shared_ptr<HttpRequestDoer> Doer;
  // Run on every request, in this order, before the per-call editors.
  std::vector<RequestEditorFn> RequestEditors;

  // The client's editors, then `additionalEditors`; the first error stops.
  [[nodiscard]] Result<void> applyEditors(const Context& ctx, httpx::Request& req,
                                          const std::vector<RequestEditorFn>& additionalEditors) const;

 protected:
  // The method skeleton: a builder error is returned as it is; otherwise the
  // request is bound to `ctx`, edited, checked and sent, and the doer's
  // answer returned unchanged.
  [[nodiscard]] Result<httpx::Response> send(const Context& ctx, Result<httpx::Request> built,
                                             const std::vector<RequestEditorFn>& reqEditors) const;
};

// Refuses header names that are no HTTP token and values that hold a control
// character other than the horizontal tab, so that no value (a header
// parameter, a token put in by an editor) can add header lines of its own.
[[nodiscard]] Result<void> checkHeaders(const httpx::Headers& header);

// Fills a client: server as given, the options in order (the first error
// ends it), then the trailing "/" and the default doer when none was set.
[[nodiscard]] Result<void> initClient(ClientCore& c, std::string server, std::vector<ClientOption> options);

template <typename C>
[[nodiscard]] Result<std::shared_ptr<C>> newClient(std::string server, std::vector<ClientOption> options) {
  auto c = std::make_shared<C>();
  TRY(initClient(*c, std::move(server), std::move(options)));
  return c;
}

}  // namespace ondrik::client
