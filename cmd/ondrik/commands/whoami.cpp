// whoami: asks the control plane which principal the token in effect stands
// for.
#include <string>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/payload.h"
#include "cmd/ondrik/commands/session.h"
#include "internal/platform/codec/codec.h"
#include "pkg/openapi/v1/client/area_auth.gen.h"

namespace ondrik::commands {

namespace {

// JSON carries the record's keys at the top level, YAML nests them under
// "whoami".
struct whoamiTable {
  static std::vector<std::string> Headers() { return {"PRINCIPAL", "SUBJECT", "DOMAIN", "ACR", "AMR"}; }
  // The cells stand in the order of Headers, one under each title, so a column added to one must
  // be added to the other at the same place. Acr and Amr are optional, and one that is absent or
  // empty prints as "-". An Amr holding "pwd" and "otp" prints as "pwd, otp".
  static output::Row Row(const client::Whoami& w) {
    std::string amr;
    if (w.Amr) {
      for (const auto& m : *w.Amr) {
        if (!amr.empty()) amr += ", ";
        amr += m;
      }
    }
    return {
        w.PrincipalType.value,
        w.Subject,
        cellUuid(w.DomainId),
        w.Acr && !w.Acr->empty() ? *w.Acr : "-",
        w.Amr && !w.Amr->empty() ? amr : "-",
    };
  }
};
using whoamiPayload = recordPayload<client::Whoami, whoamiTable>;

// An answer with an empty body is an error here, since it would leave no principal to print.
constexpr BodyReader readWhoamiBody{"whoami", {.emptyBody = EmptyBody::Error}};

}  // namespace

std::unique_ptr<cli::Command> NewWhoamiCmd() {
  auto cmd = newVerb({.use = "whoami",
                      .help = "Print the resolved principal for the configured token",
                      .exchange = Exchange{.step = Step::named("get whoami"), .reader = readWhoamiBody}});
  cmd->longHelp =
      "Call /v1/auth/whoami and render the resolved principal.\n\n"
      "The output respects the --output flag: text yields a tab-aligned\n"
      "table; json and yaml emit the typed Whoami payload.";
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    // The request takes no arguments, so there is no input to check before it, and what render
    // returns is the verb's result.
    return r.exchange(&client::AuthApi::GetAuthWhoami).render<whoamiPayload>();
  });
}

}  // namespace ondrik::commands
