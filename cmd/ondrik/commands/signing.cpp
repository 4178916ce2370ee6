// signing: signing-key rotations through the signer service.
#include "cmd/ondrik/commands/signing.h"

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/payload.h"
#include "cmd/ondrik/internal/output/format.h"
#include "internal/platform/codec/codec.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::commands {
namespace {

// The instant of a signer timestamp in UTC; a missing one is the Unix epoch.
// Only an instant that every output format can write is taken (years 0 to
// 9999), so a run prints the same answer in text, JSON and YAML or fails in
// all three: "signing rotate: opened_at: year outside of range [0,9999]".
// Nanoseconds outside a second are no timestamp at all, never carried into
// the seconds: "signing rotate: opened_at: nanos outside of range
// [0,999999999]".
Result<codec::Time> instantOf(const VerbRun& r, std::string_view field, const std::optional<signer::Timestamp>& t) {
  if (!t) return codec::Time(0);
  // Seconds this far out are outside the range whatever the nanoseconds.
  constexpr std::int64_t kBeyond = std::int64_t{1} << 62;
  if (t->seconds <= -kBeyond || t->seconds >= kBeyond)
    return failf("{}: {}: year outside of range [0,9999]", r.path(), field);
  if (t->nanos < 0 || t->nanos > 999999999)
    return failf("{}: {}: nanos outside of range [0,999999999]", r.path(), field);
  const codec::Time at(t->seconds, t->nanos);
  if (auto text = at.strictStr(); !text.has_value()) return failf("{}: {}: {}", r.path(), field, text.error().text());
  return at;
}

struct signingRotatePayload final : output::TableRenderer {
  std::string Scope;
  std::string OldKeyID;
  std::string NewKeyID;
  codec::Time OpenedAt;
  codec::Time ClosesAt;

  std::vector<std::string> Headers() const override {
    return {"SCOPE", "OLD_KEY_ID", "NEW_KEY_ID", "OPENED_AT", "CLOSES_AT"};
  }
  std::vector<output::Row> Rows() const override {
    return {{Scope, OldKeyID, NewKeyID, cellTime(OpenedAt), cellTime(ClosesAt)}};
  }
  static const codec::RecordDesc& Desc() {
    using P = signingRotatePayload;
    return payloadDesc<P>("signingRotatePayload", payloadField<&P::Scope>("scope", "Scope"),
                                                  payloadField<&P::OldKeyID>("old_key_id", "OldKeyID"),
                                                  payloadField<&P::NewKeyID>("new_key_id", "NewKeyID"),
                                                  payloadField<&P::OpenedAt>("opened_at", "OpenedAt"),
                                                  payloadField<&P::ClosesAt>("closes_at", "ClosesAt"));
  }
};

struct signingClosePayload final : output::TableRenderer {
  std::string Scope;
  std::string OldKeyID;
  std::string NewKeyID;

  std::vector<std::string> Headers() const override { return {"SCOPE", "OLD_KEY_ID", "NEW_KEY_ID"}; }
  std::vector<output::Row> Rows() const override { return {{Scope, OldKeyID, NewKeyID}}; }
  static const codec::RecordDesc& Desc() {
    using P = signingClosePayload;
    return payloadDesc<P>("signingClosePayload", payloadField<&P::Scope>("scope", "Scope"),
                                                 payloadField<&P::OldKeyID>("old_key_id", "OldKeyID"),
                                                 payloadField<&P::NewKeyID>("new_key_id", "NewKeyID"));
  }
};

constexpr std::string_view kScopeHelp = "signing scope (\"platform\" or \"domain:<uuid>\")";

cli::StringFlag addSignerEndpointFlag(cli::Command& cmd) {
  return cmd.flags().addString("signer-endpoint", "", "signer gRPC host:port (overrides KORVANE_SIGNER_ENDPOINT)");
}

// The endpoint in effect, its user part recorded as soon as it is known: a
// target the signer's client cannot use is quoted in its reason.
Result<std::string> signerEndpoint(const VerbRun& r, const cli::StringFlag& flag) {
  TRY_ASSIGN(endpoint, resolveSignerEndpoint(*flag, r.deps().Env));
  r.holdsUrl(endpoint);
  return endpoint;
}

Result<std::unique_ptr<signer::SignerServiceClient>> dialSigner(const VerbRun& r, const std::string& endpoint) {
  auto client = signerDialFunc()(r.ctx(), endpoint, r.deps().Env, signer::kCallTimeout);
  if (!client.has_value()) return fail(wrap(client.error(), r.path() + ": dial signer"));
  return client;
}

std::unique_ptr<cli::Command> newSigningRotateCmd() {
  auto cmd = newVerb({.use = "rotate", .help = "Open a new signing-key rotation for a scope"});
  auto scope = addRequiredString(*cmd, "scope", kScopeHelp);
  auto newKeyId = addRequiredString(*cmd, "new-key-id", "URL-safe identifier for the new key");
  auto endpointFlag = addSignerEndpointFlag(*cmd);
  return runs(std::move(cmd), [scope, newKeyId, endpointFlag](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(endpoint, signerEndpoint(r, endpointFlag));
    TRY(requireNonEmpty({scope, newKeyId}, r.path()));
    TRY_ASSIGN(client, dialSigner(r, endpoint));
    // The call's status error unwrapped, so that its code decides the exit.
    TRY_ASSIGN(answer, client->OpenRotation(r.ctx(), {*scope, *newKeyId}));
    signingRotatePayload p;
    p.Scope = *scope;  // what was asked, whatever the answer says
    p.OldKeyID = answer.oldKeyId;
    p.NewKeyID = answer.newKeyId;
    TRY_ASSIGN(openedAt, instantOf(r, "opened_at", answer.openedAt));
    TRY_ASSIGN(closesAt, instantOf(r, "closes_at", answer.closesAt));
    p.OpenedAt = openedAt;
    p.ClosesAt = closesAt;
    return r.render(p);
  });
}

std::unique_ptr<cli::Command> newSigningCloseCmd() {
  auto cmd = newVerb({.use = "close", .help = "Close an open signing-key rotation for a scope"});
  auto scope = addRequiredString(*cmd, "scope", kScopeHelp);
  auto oldKeyId = addRequiredString(*cmd, "old", "key id being retired");
  auto newKeyId = addRequiredString(*cmd, "new", "key id being promoted to active");
  auto endpointFlag = addSignerEndpointFlag(*cmd);
  return runs(std::move(cmd), [scope, oldKeyId, newKeyId, endpointFlag](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(endpoint, signerEndpoint(r, endpointFlag));
    TRY(requireNonEmpty({scope, oldKeyId, newKeyId}, r.path()));
    TRY_ASSIGN(client, dialSigner(r, endpoint));
    TRY(client->CloseRotation(r.ctx(), {*scope, *oldKeyId, *newKeyId}));
    // The answer carries nothing: the payload echoes what was asked.
    signingClosePayload p;
    p.Scope = *scope;
    p.OldKeyID = *oldKeyId;
    p.NewKeyID = *newKeyId;
    return r.render(p);
  });
}

}  // namespace

SignerDialFunc& signerDialFunc() {
  static SignerDialFunc dial = signer::dialSignerClient;
  return dial;
}

namespace {
// Refused before anything is dialed: gRPC would hand the user part to its
// resolver as part of a host name, password and all.
Result<std::string> withoutUserPart(std::string endpoint, std::string_view from) {
  if (auto shown = signer::userPartMasked(endpoint))
    return fail(NewInputValidationError("signing: {} must not carry a user part: {}", from, quote(*shown)));
  return endpoint;
}
}  // namespace

Result<std::string> resolveSignerEndpoint(const std::string& flag, const EnvLookup& env) {
  if (!flag.empty()) return withoutUserPart(flag, "--signer-endpoint");
  if (auto v = env(std::string(kSignerEndpointVar)); v && !v->empty()) return withoutUserPart(*v, kSignerEndpointVar);
  return fail(NewInputValidationError("signing: --signer-endpoint or {} must be set", kSignerEndpointVar));
}

std::unique_ptr<cli::Command> NewSigningCmd() {
  return withVerbs(newFamilyGroup("signing", "Rotate and close signing-key transitions",
                                  "Open and close rotations of the signer service's per-scope signing keys.\n\n"
                                  "Both commands call the signer's OpenRotation and CloseRotation directly over "
                                  "gRPC. The\nendpoint comes from --signer-endpoint or KORVANE_SIGNER_ENDPOINT; the "
                                  "root's --server is not\nconsulted and no credentials are sent."),
                   newSigningRotateCmd(), newSigningCloseCmd());
}

}  // namespace ondrik::commands
