// whoami: asks the control plane which principal the token in effect stands
// for.
#include <string>
#include <vector>

#include "cmd/ondrik/commands/deps.h"
#include "cmd/ondrik/commands/session.h"
#include "cmd/ondrik/internal/output/format.h"
#include "cmd/ondrik/internal/output/problem.h"
#include "cmd/ondrik/internal/output/read.h"
#include "internal/platform/codec/codec.h"
#include "pkg/openapi/v1/client/client.gen.h"

namespace ondrik::commands {

namespace {

// The record embedded whole: JSON carries its keys at the top level, YAML
// nests them under "whoami".
struct whoamiPayload : output::TableRenderer {
  client::Whoami Whoami{};

  std::vector<std::string> Headers() const override { return {"PRINCIPAL", "SUBJECT", "DOMAIN", "ACR", "AMR"}; }

  std::vector<output::Row> Rows() const override {
    const client::Whoami& w = Whoami;
    std::string amr;
    if (w.Amr) {
      for (const auto& m : *w.Amr) {
        if (!amr.empty()) amr += ", ";
        amr += m;
      }
    }
    return {{
        w.PrincipalType.value,
        w.Subject,
        w.DomainId ? w.DomainId->str() : "-",
        w.Acr && !w.Acr->empty() ? *w.Acr : "-",
        w.Amr && !w.Amr->empty() ? amr : "-",
    }};
  }

  static const codec::RecordDesc& Desc();
};

const codec::RecordDesc& whoamiPayload::Desc() {
  static const codec::FieldDesc kFields[] = {
      codec::field<&whoamiPayload::Whoami>("Whoami", "Whoami", codec::Presence::Required).embedded(),
  };
  static const codec::RecordDesc kDesc = codec::record<whoamiPayload>("whoamiPayload", kFields);
  return kDesc;
}

Result<void> runWhoami(cli::Command& cmd, const Deps& deps) {
  TRY_ASSIGN(api, deps.Client(true));
  auto sent = api->GetAuthWhoami(cmd.context());
  if (!sent.has_value()) return fail(wrap(sent.error(), "whoami: get whoami"));
  TRY_ASSIGN(who, output::readValue<client::Whoami>("whoami", *sent, 200));
  whoamiPayload payload;
  payload.Whoami = std::move(who);
  return deps.Output->Render(payload);
}

}  // namespace

std::unique_ptr<cli::Command> newWhoamiCmd() {
  auto cmd = std::make_unique<cli::Command>(
      "whoami", "Print the resolved principal for the configured token",
      "Call /v1/auth/whoami and render the resolved principal.\n\n"
      "The output respects the --output flag: text yields a tab-aligned\n"
      "table; json and yaml emit the typed Whoami payload.");
  cmd->args = cli::noArgs();
  cmd->run = [](cli::Command& c, const cli::Args&) -> Result<void> {
    auto deps = DepsFrom(&c);
    if (!deps) return fail(depsNotWired(c));
    return runWhoami(c, *deps);
  };
  return cmd;
}

}  // namespace ondrik::commands
