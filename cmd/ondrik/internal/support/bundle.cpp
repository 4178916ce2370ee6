#include "cmd/ondrik/internal/support/bundle.h"

#include "cmd/ondrik/internal/secrets/sent_secrets.h"
#include "pkg/openapi/v1/client/client.gen.h"

namespace ondrik::support {

Result<std::string> fetchJSON(const Context& ctx, const Operation& op) {
  // These answers (the API document above all) may be longer than other
  // commands read.
  auto res = op(httpx::withBodyLimit(ctx, kMaxBodyBytes));
  if (!res.has_value()) return fail(wrap(res.error(), "call"));
  // The transport has read the body already; what is left of the reading
  // rule is a failure while it did, and the cut.
  const httpx::Response& resp = *res;
  if (resp.bodyError) return fail(wrap(*resp.bodyError, "read body"));
  std::string body = resp.body.substr(0, kMaxBodyBytes);
  if (resp.status >= 200 && resp.status <= 299) return body;
  if (body.size() > kMaxErrorBodyBytes) {
    body.resize(kMaxErrorBodyBytes);
    body += "\u2026";
  }
  return failf("HTTP {}: {}", resp.status, body);
}

Result<void> Build(const Context& ctx, const Writer& w, const BuildOptions& opts) {
  if (!w) return failf("support bundle: writer is required");
  if (!opts.Client) return failf("support bundle: client is required");
  client::ClientInterface& c = *opts.Client;

  std::vector<Member> members;
  members.reserve(MemberNames.size());
  auto add = [&](std::string_view name, Result<std::string> content) -> Result<void> {
    if (!content.has_value()) return fail(wrap(content.error(), fmt::format("support bundle: {}", name)));
    members.push_back(Member{std::string(name), std::move(*content)});
    return ok();
  };
  // In MemberNames order; the four requests go out one after the other.
  TRY(add(MemberNames[0], formatVersion(opts.Version.Version, opts.Version.Commit, opts.Version.Date)));
  TRY(add(MemberNames[1], fetchJSON(ctx, [&](const Context& cx) { return c.GetVersion(cx); })));
  TRY(add(MemberNames[2], fetchJSON(ctx, [&](const Context& cx) { return c.GetHealth(cx); })));
  TRY(add(MemberNames[3], fetchJSON(ctx, [&](const Context& cx) { return c.GetOpenAPI(cx); })));
  TRY(add(MemberNames[4], fetchJSON(ctx, [&](const Context& cx) { return c.GetAuthWhoami(cx); })));
  TRY(add(MemberNames[5], redactProfile(opts.Profile)));
  TRY(add(MemberNames[6], redactedEnv(opts.Env, opts.EnvNames)));
  TRY(add(MemberNames[7], formatCommandTree(opts.CommandTree)));

  // The bundle is meant to be handed to others: the bearer token stays out
  // of it even where a server answer or the server URL echoes it.
  for (Member& m : members) m.Content = maskSecret(std::move(m.Content), opts.Profile.Token);

  return writeArchive(w, members, opts.Now);
}

Result<std::string> BufferBuild(const Context& ctx, const BuildOptions& opts) {
  std::string buf;
  TRY(Build(ctx, [&buf](std::string_view data) -> Result<void> {
    buf.append(data);
    return ok();
  }, opts));
  return buf;
}

}  // namespace ondrik::support
