/*
 * Turns an operation's data and arguments into an HTTP request without sending it. Path values are
 * escaped and put into the template, the result is resolved against the server URL, and the
 * parameter record is then walked once for the query and once for the headers. Both public
 * builders share one routine, where null content type and body pointers mean a request without a
 * body.
 */
#include "pkg/openapi/v1/client/request.h"

#include "internal/platform/core/strfmt.h"
#include "internal/platform/httpx/url.h"

namespace ondrik::client {

std::string paramText(const std::string& v) { return v; }
std::string paramText(const codec::Uuid& v) { return v.str(); }
std::string paramText(const codec::Time& v) { return v.str(); }
std::string paramText(bool v) { return v ? "true" : "false"; }
std::string paramText(std::int64_t v) { return std::to_string(v); }
std::string paramText(std::int32_t v) { return std::to_string(v); }
std::string paramText(const codec::StringEnum& v) { return v.value; }

namespace {

// An unset optional or an empty list yields no texts, while an empty string yields one empty text
// and so is still sent.
std::vector<std::string> fieldTexts(const ParamValues& params, const ParamDesc& d) {
  std::vector<std::string> texts;
  d.texts(params.record, texts);
  return texts;
}

Result<httpx::Request> build(std::string_view server, const Operation& op, std::initializer_list<PathValue> path,
                             const ParamValues& params, const std::string_view* contentType,
                             std::string* body) {
  // Path values first, each escaped as one segment. A value of "." or ".."
  // would climb out of its own segment when the reference is resolved.
  std::vector<std::string> segments;
  segments.reserve(path.size());
  for (const PathValue& v : path) {
    if (v.text() == "." || v.text() == "..") {
      return failf("path parameter {} would not stay in its own path segment", quote(v.text()));
    }
    segments.push_back(httpx::url::pathEscape(v.text()));
  }

  // Without the run's mask here: ClientCore::send reports a server URL that
  // does not parse as the mask shows it.
  TRY_ASSIGN(serverURL, httpx::url::parse(server, nullptr));

  // Placeholders are replaced in order; the generated tables always pass as
  // many values as the template has placeholders.
  std::string opPath;
  // Counts the values used so far. For "/v1/domains/{id}" and the value 7, the text up to the
  // brace is copied, "7" is appended and next ends at 1.
  size_t next = 0;
  bool fits = true;
  for (size_t i = 0; i < op.path.size(); ++i) {
    if (op.path[i] != '{') {
      opPath += op.path[i];
      continue;
    }
    const size_t close = op.path.find('}', i);
    if (close == std::string_view::npos || next == segments.size()) {
      fits = false;
      break;
    }
    opPath += segments[next++];
    // The loop's increment then steps past the brace. The name inside the braces is not looked at;
    // position alone pairs values with placeholders.
    i = close;
  }
  // Surplus values fail too: two values for one placeholder leave next at 1 against a size of 2.
  if (!fits || next != segments.size()) {
    return failf("operation path {} does not take {} path parameters", quote(op.path), segments.size());
  }
  // A leading slash would discard the server's base path on resolution: against "/api/", "/v1/x"
  // gives "/v1/x", but "./v1/x" gives "/api/v1/x".
  if (!opPath.empty() && opPath[0] == '/') opPath.insert(0, 1, '.');

  TRY_ASSIGN(queryURL, serverURL.parseRef(opPath, nullptr));

  if (params.record != nullptr) {
    httpx::url::Values values;
    for (const ParamDesc& d : params.descs) {
      if (d.in != ParamIn::Query) continue;
      // Each text becomes a pair of its own, so a list of 1 and 2 under k is sent as k=1&k=2.
      for (std::string& t : fieldTexts(params, d)) values.add(std::string(d.name), std::move(t));
    }
    queryURL.rawQuery = values.encode();
  }

  httpx::Request req;
  req.method = std::string(op.method);
  req.url = queryURL.str();
  if (body != nullptr) {
    req.body = std::move(*body);
    req.header.add("Content-Type", std::string(*contentType));
  }

  if (params.record != nullptr) {
    for (const ParamDesc& d : params.descs) {
      if (d.in != ParamIn::Header) continue;
      const std::vector<std::string> texts = fieldTexts(params, d);
      // An unset field leaves the header out instead of sending it empty.
      if (texts.empty()) continue;
      std::string value = texts[0];
      for (size_t i = 1; i < texts.size(); ++i) value += "," + texts[i];
      req.header.set(d.name, std::move(value));
    }
  }
  return req;
}

}  // namespace

Result<httpx::Request> buildRequest(std::string_view server, const Operation& op,
                                    std::initializer_list<PathValue> path, ParamValues params) {
  return build(server, op, path, params, nullptr, nullptr);
}

Result<httpx::Request> buildRequestWithBody(std::string_view server, const Operation& op,
                                            std::initializer_list<PathValue> path, ParamValues params,
                                            std::string_view contentType, std::string body) {
  // Both pointers refer to this function's own parameters, which outlive the call, so build may
  // move the body out.
  return build(server, op, path, params, &contentType, &body);
}

}  // namespace ondrik::client
