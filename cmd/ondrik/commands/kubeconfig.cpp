#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewKubeconfigCmd() { return newFamilyGroup("kubeconfig", "Obtain a Kubernetes access session"); }

}  // namespace ondrik::commands
