// whoami: asks the control plane which principal the token in effect stands
// for.
#include <string>
#include <vector>

#include "cmd/ondrik/commands/frame.h"
#include "cmd/ondrik/commands/session.h"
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

constexpr BodyReader readWhoamiBody{"whoami", {.emptyBody = EmptyBody::Error}};

}  // namespace

std::unique_ptr<cli::Command> newWhoamiCmd() {
  auto cmd = newVerb("whoami", "Print the resolved principal for the configured token", cli::noArgs());
  cmd->longHelp =
      "Call /v1/auth/whoami and render the resolved principal.\n\n"
      "The output respects the --output flag: text yields a tab-aligned\n"
      "table; json and yaml emit the typed Whoami payload.";
  return runs(std::move(cmd), [](Run& r) -> Result<void> {
    TRY_ASSIGN(who, r.exchange(Step::named("get whoami"), &Api::GetAuthWhoami)
                        .record<client::Whoami>(readWhoamiBody, 200));
    whoamiPayload payload;
    payload.Whoami = std::move(who);
    return r.render(payload);
  });
}

}  // namespace ondrik::commands
