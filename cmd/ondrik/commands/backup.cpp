// backup: the platform's documented backup coverage, read-only; nothing is
// triggered or run.
#include <string>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/payload.h"
#include "pkg/openapi/v1/client/area_platform.gen.h"

namespace ondrik::commands {
namespace {

// Each verb speaks for itself ("backup catalog: parse response: ..."); an
// empty body is a parse failure.
constexpr BodyReader readBackupBody{
    "backup", {.emptyBody = EmptyBody::Error, .parseError = Names::Verb, .readError = Names::Verb}};

output::Row backupCatalogRow(const client::BackupCatalogEntry& e) {
  return {e.Store, e.Method, e.Cadence, e.Retention, e.Priority.str(), cellInt(e.RestoreStep), e.Notes};
}

struct backupCatalogTable {
  static std::vector<std::string> Headers() {
    return {"STORE", "METHOD", "CADENCE", "RETENTION", "PRIORITY", "RESTORE_STEP", "NOTES"};
  }
  static constexpr auto Row = backupCatalogRow;
};

// Text shows the entries; the exclusions and targets only json and yaml.
using backupCatalogPayload = listPayload<client::BackupCatalog, backupCatalogTable, &client::BackupCatalog::Entries>;

std::unique_ptr<cli::Command> newBackupCatalogCmd() {
  auto cmd = newVerb({.use = "catalog",
                      .help = "Read the per-store backup coverage table",
                      .exchange = Exchange{.step = Step::Get, .reader = readBackupBody}});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    return r.exchange(&client::PlatformApi::GetBackupCatalog).render<backupCatalogPayload>();
  });
}

}  // namespace

std::unique_ptr<cli::Command> NewBackupCmd() {
  return withVerbs(newFamilyGroup("backup", "Read the platform's backup coverage catalogue",
                                  "Read the platform's documented backup coverage: which stores are backed up,\n"
                                  "how, how often, how long copies are retained and their restore priority.\n"
                                  "This only projects the catalogue; it never triggers or runs a backup.\n\n"
                                  "Text output shows the per-store table; the exclusions and the per-plane\n"
                                  "recovery targets are available with --output json or --output yaml."),
                   newBackupCatalogCmd());
}

}  // namespace ondrik::commands
