#include "cmd/ondrik/exit_status.h"

#include <ostream>
#include <string>

#include "cmd/ondrik/commands/deps.h"
#include "cmd/ondrik/internal/output/problem.h"
#include "cmd/ondrik/internal/profile/profile.h"
#include "cmd/ondrik/internal/signer/signer.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik {

namespace {

// A problem's status by its HTTP status alone.
int exitCodeForHTTPStatus(int status) {
  switch (status) {
    case 401:
      return exitAuthOrConfig;
    case 403:
    case 404:
      return exitNotFoundOrForbidden;
    default:
      return exitFailure;
  }
}

}  // namespace

int exitCodeForAPIError(const output::APIError& e) {
  if (output::IsRebacDenied(&e)) return exitRebacDenied;
  const int s = e.Status;
  const std::string& c = e.Code;
  // The platform's problem codes by name; some give the status their HTTP
  // status would.
  if (s == 409 && c == "already_pending") return exitOK;
  if (s == 404 && (c == "node_not_found" || c == "domain_not_found")) return exitNotFoundOrForbidden;
  if (s == 401 && c == "step_up_required") return exitAuthOrConfig;
  if (s == 422 && c == "selector_empty_cohort") return exitUsage;
  if (s == 429 && c == "capacity_exceeded") return exitFailure;
  if (s == 409 && c == "hook_integrity_violation") return exitFailure;
  return exitCodeForHTTPStatus(s);
}

int exitCodeFor(const std::optional<Error>& err, const cli::Command& root, std::ostream& stderr,
                const TextMask* mask) {
  if (!err) return exitOK;
  const Error& e = *err;
  const std::string rootName(root.name());
  // The message may carry server text; it stays one line on the terminal.
  auto prefixed = [&](const std::string& msg) {
    stderr << rootName << ": " << escapeControls(masked(msg, mask)) << "\n";
  };
  auto bare = [&](const std::string& msg) { stderr << escapeControls(masked(msg, mask)) << "\n"; };

  if (const auto* api = as<output::APIError>(e)) {
    prefixed(api->Error());
    return exitCodeForAPIError(*api);
  }
  if (is(e, commands::ErrRebacCheckDenied)) {
    prefixed(e.text());
    return exitRebacDenied;
  }
  if (as<profile::InsecureModeError>(e) != nullptr) {
    bare(e.text());
    return exitAuthOrConfig;
  }
  if (is(e, profile::ErrNoToken) || is(e, profile::ErrNoServer)) {
    bare(e.text());
    return exitAuthOrConfig;
  }
  if (is(e, commands::ErrInputValidation)) {
    prefixed(e.text());
    return exitUsage;
  }
  // A signer call refused as invalid: the call's own message, or the whole
  // text where the call's error is wrapped.
  if (const auto* rpc = as<signer::RpcError>(e); rpc != nullptr && rpc->code() == signer::kCodeInvalidArgument) {
    prefixed(rpc == e.node() ? rpc->message() : e.text());
    return exitUsage;
  }
  if (as<cli::UsageError>(e) != nullptr) {
    bare(e.text());
    return exitUsage;
  }
  prefixed(e.text());
  return exitFailure;
}

}  // namespace ondrik
