// restore: the platform's ordered disaster-recovery runbook, read-only;
// nothing is restored.
#include <string>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/payload.h"
#include "pkg/openapi/v1/client/area_platform.gen.h"

namespace ondrik::commands {
namespace {

// Each verb speaks for itself ("restore plan: parse response: ..."); an
// empty body is a parse failure.
constexpr BodyReader readRestoreBody{
    "restore", {.emptyBody = EmptyBody::Error, .parseError = Names::Verb, .readError = Names::Verb}};

// In the order received: neither sorted by ORDER nor checked for gaps.
struct restorePlanTable {
  static std::vector<std::string> Headers() { return {"ORDER", "NAME", "ACTION", "VERIFY"}; }
  static output::Row Row(const client::RestoreStep& s) { return {cellInt(s.Order), s.Name, s.Action, s.Verify}; }
};

using restorePlanPayload = listPayload<client::RestorePlan, restorePlanTable, &client::RestorePlan::Sequence>;

std::unique_ptr<cli::Command> newRestorePlanCmd() {
  auto cmd = newVerb({.use = "plan",
                      .help = "Read the ordered disaster-recovery restore plan",
                      .exchange = Exchange{.step = Step::Get, .reader = readRestoreBody}});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    return r.exchange(&client::PlatformApi::GetBackupRestorePlan).render<restorePlanPayload>();
  });
}

}  // namespace

std::unique_ptr<cli::Command> NewRestoreCmd() {
  return withVerbs(newFamilyGroup("restore", "Read the platform's ordered disaster-recovery restore plan",
                                  "Read the platform's documented restore runbook: the ascending sequence of\n"
                                  "steps, what each restores, the action to take and how to verify it. This only\n"
                                  "projects the runbook; it never executes a restore.\n\n"
                                  "Text output lists the ordered steps; json and yaml output give the typed\n"
                                  "sequence."),
                   newRestorePlanCmd());
}

}  // namespace ondrik::commands
