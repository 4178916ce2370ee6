#include "cmd/ondrik/internal/support/bundle.h"

#include <optional>
#include <utility>
#include <vector>

#include "cmd/ondrik/internal/output/reader.h"
#include "cmd/ondrik/internal/secrets/sent_secrets.h"
#include "internal/platform/codec/json_reader.h"
#include "internal/platform/core/mask.h"
#include "pkg/openapi/v1/client/client.gen.h"

namespace ondrik::support {

namespace {

// A member's answer is collected, not acted on: any success is the member
// as it came, any other status the plain "HTTP <status>: <body>" (never the
// server's problem, whose exit status is no verdict on the bundle). A fetch
// is a step that Build names by its member, so the reader has no word.
constexpr output::BodyReader kReadMember{"", {.otherStatus = output::OtherStatus::StatusText, .limit = kMaxBodyBytes}};

Error memberError(std::string_view name, const Error& cause) {
  return wrap(cause, fmt::format("support bundle: {}", name));
}

}  // namespace

Result<std::string> maskMember(const Context& ctx, const TextMask& mask, std::string_view content) {
  auto shown = mask.maskUnlessCancelled(content, ctx);
  if (!shown) return fail(ctx.err());
  return std::move(*shown);
}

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
  // A run stopped while a member was read ends with it, also where the read
  // went well: the transport may have had the whole answer by then.
  auto add = [&](std::string_view name, Result<std::string> content) -> Result<void> {
    if (content.has_value() && ctx.cancelled()) content = fail(ctx.err());
    if (!content.has_value()) return fail(memberError(name, content.error()));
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
  for (Member& m : members) {
    auto shown = maskMember(ctx, *sent, m.Content);
    if (!shown.has_value()) return fail(memberError(m.Name, shown.error()));
    m.Content = std::move(*shown);
  }

  return writeArchive(w, members, opts.Now, ctx);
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
