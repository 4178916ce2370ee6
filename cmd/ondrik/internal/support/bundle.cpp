#include "cmd/ondrik/internal/support/bundle.h"

#include "cmd/ondrik/internal/output/reader.h"
#include "cmd/ondrik/internal/secrets/sent_secrets.h"
#include "internal/platform/core/mask.h"
#include "pkg/openapi/v1/client/client.gen.h"

namespace ondrik::support {

namespace {

// A member's answer is collected, not acted on: any success is the member
// as it came, any other status the plain "HTTP <status>: <body>" (never the
// server's problem, whose exit status is no verdict on the bundle). A fetch
// is a step that Build names by its member, so the reader has no word.
constexpr output::BodyReader kReadMember{"", {.otherStatus = output::OtherStatus::StatusText, .limit = kMaxBodyBytes}};

}  // namespace

Result<std::string> fetchJSON(const Context& ctx, const Operation& op) {
  // These answers (the API document above all) may be longer than other
  // commands read.
  auto res = op(httpx::withBodyLimit(ctx, kMaxBodyBytes));
  if (!res.has_value()) return fail(wrap(res.error(), "call"));
  return kReadMember.bytes("", *res, output::Statuses::anySuccess(), textMaskOf(ctx));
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

  // The bundle is meant to be handed to others: no credential the run sent
  // (the bearer token, a proxy's or the server URL's password) stays in it,
  // wherever and however escaped a server answer or the server URL echoes it.
  std::shared_ptr<const SentSecrets> own;
  const SentSecrets* sent = SentSecrets::from(ctx);
  if (sent == nullptr) sent = (own = std::make_shared<const SentSecrets>()).get();
  sent->add(opts.Profile.Token);
  for (Member& m : members) m.Content = sent->mask(m.Content);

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
