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

// The closing quote of the JSON string literal opened at `open`, or npos
// when the text ends first.
std::size_t literalEnd(std::string_view text, std::size_t open) {
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == '"') return i;
  }
  return std::string_view::npos;
}

// The texts of a JSON document, masked a batch at a time: each batch is the
// document "[t1,t2,...]" of the next texts, which the mask reads text by
// text as it reads the whole document, so the texts it writes back are the
// ones the whole document would get. Everything between the texts is kept.
class DocumentMask {
 public:
  DocumentMask(const Context& ctx, const TextMask& mask, std::string_view doc) : ctx_(ctx), mask_(mask), doc_(doc) {
    out_.reserve(doc.size());
  }

  // The masked document, or nothing when the mask did not write a batch
  // back text for text (it keeps a document's shape, so it never does).
  Result<std::optional<std::string>> run() {
    for (std::size_t from = 0;;) {
      const std::size_t open = doc_.find('"', from);
      if (open == std::string_view::npos) break;
      const std::size_t close = literalEnd(doc_, open);
      if (close == std::string_view::npos) break;  // never in a checked document
      batch_ += texts_.empty() ? '[' : ',';
      batch_ += doc_.substr(open, close + 1 - open);
      texts_.emplace_back(open, close + 1);
      from = close + 1;
      if (batch_.size() >= kMaskPieceBytes) TRY(flush());
      if (failed_) return std::optional<std::string>();
    }
    TRY(flush());
    if (failed_) return std::optional<std::string>();
    out_ += doc_.substr(copied_);
    return std::optional<std::string>(std::move(out_));
  }

 private:
  Result<void> flush() {
    if (texts_.empty()) return ok();
    if (ctx_.cancelled()) return fail(ctx_.err());
    batch_ += ']';
    const std::string shown = mask_.mask(batch_);
    std::size_t at = 0;
    for (const auto& [open, end] : texts_) {
      const std::size_t close = at + 1 < shown.size() && shown[at + 1] == '"' ? literalEnd(shown, at + 1)
                                                                              : std::string_view::npos;
      if (close == std::string_view::npos || close + 1 >= shown.size()) {
        failed_ = true;
        return ok();
      }
      out_ += doc_.substr(copied_, open - copied_);
      out_ += std::string_view(shown).substr(at + 1, close - at);
      copied_ = end;
      at = close + 1;
    }
    if (at + 1 != shown.size() || shown[at] != ']') failed_ = true;
    batch_.clear();
    texts_.clear();
    return ok();
  }

  const Context& ctx_;
  const TextMask& mask_;
  std::string_view doc_;
  std::string out_;
  std::size_t copied_ = 0;  // the document's bytes before this are in out_
  std::string batch_;
  std::vector<std::pair<std::size_t, std::size_t>> texts_;  // the batch's texts in the document
  bool failed_ = false;
};

Error memberError(std::string_view name, const Error& cause) {
  return wrap(cause, fmt::format("support bundle: {}", name));
}

}  // namespace

Result<std::string> maskMember(const Context& ctx, const TextMask& mask, std::string_view content) {
  if (ctx.cancelled()) return fail(ctx.err());
  std::optional<std::string> shown;
  if (codec::validateJson(content).has_value()) {
    TRY_ASSIGN(doc, DocumentMask(ctx, mask, content).run());
    shown = std::move(doc);
  }
  // Any other text is read whole: a secret may stand across any cut of it.
  if (!shown) shown = mask.mask(content);
  if (ctx.cancelled()) return fail(ctx.err());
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
