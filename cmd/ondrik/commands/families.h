// Constructors of the command families, one source file each.
#pragma once

#include <memory>
#include <string>

#include "internal/platform/cli/command.h"

namespace ondrik::commands {

// Declares one constructor per command family, so that the code assembling the command tree needs
// no family's own header. The constructors take no arguments and return a unique_ptr, which makes
// the caller the owner until it hands the command on, for instance to a parent's addCommand. No
// dependencies are passed in here: a verb built with runs() looks them up from its command when it
// is run. The only project header included is the one for cli::Command, which keeps the generated
// client out of files that need just these names.
std::unique_ptr<cli::Command> NewBootstrapTokenCmd();
std::unique_ptr<cli::Command> NewGroupCmd();
std::unique_ptr<cli::Command> NewLabelCmd();
std::unique_ptr<cli::Command> NewAuditCmd();
std::unique_ptr<cli::Command> NewIdentityTokensCmd();
std::unique_ptr<cli::Command> NewDomainIDPCmd();
std::unique_ptr<cli::Command> NewDomainCmd();
std::unique_ptr<cli::Command> NewProjectCmd();
std::unique_ptr<cli::Command> NewIdentityCmd();
std::unique_ptr<cli::Command> NewCloudCmd();
std::unique_ptr<cli::Command> NewCredentialCmd();
std::unique_ptr<cli::Command> NewBlueprintCmd();
std::unique_ptr<cli::Command> NewResourceCmd();
std::unique_ptr<cli::Command> NewRebacCmd();
std::unique_ptr<cli::Command> NewSigningCmd();
std::unique_ptr<cli::Command> NewPeerCmd();
std::unique_ptr<cli::Command> NewKeyCmd();
std::unique_ptr<cli::Command> NewMeshCmd();
std::unique_ptr<cli::Command> NewApprovalsCmd();
std::unique_ptr<cli::Command> NewPolicyCmd();
std::unique_ptr<cli::Command> NewCapabilityCmd();
std::unique_ptr<cli::Command> NewIntegrityCmd();
std::unique_ptr<cli::Command> NewHookCmd();
std::unique_ptr<cli::Command> NewArtifactCmd();
std::unique_ptr<cli::Command> NewBridgeCmd();
std::unique_ptr<cli::Command> NewActionCmd();
std::unique_ptr<cli::Command> NewExecLogCmd();
std::unique_ptr<cli::Command> NewSSHCmd();
std::unique_ptr<cli::Command> NewKubeconfigCmd();
std::unique_ptr<cli::Command> NewTCPForwardCmd();
std::unique_ptr<cli::Command> NewSecretCmd();
std::unique_ptr<cli::Command> NewStateCmd();
std::unique_ptr<cli::Command> NewMetricsCmd();
std::unique_ptr<cli::Command> NewLogsCmd();
std::unique_ptr<cli::Command> NewAlertCmd();
std::unique_ptr<cli::Command> NewBackupCmd();
std::unique_ptr<cli::Command> NewRestoreCmd();

}  // namespace ondrik::commands
