/*
 * Turns the live command tree into a completion script for one of four shells and writes it to the
 * given stream. NewCompletionCmd builds the command, and its run function passes the root command,
 * standard output and the single argument to generateCompletion. There the shell name picks a
 * generator, the script is built in memory, and one write sends it out. No exchange with a server
 * is set up. The shell names are spelled out in several places that have to agree.
 */
#include "cmd/ondrik/commands/completion.h"

#include <ostream>
#include <string>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/write.h"
#include "internal/platform/cli/completion.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::commands {

// The generators return strings and do not touch the stream, so the unknown-shell branch can fail
// with the output still empty.
Result<void> generateCompletion(cli::Command& root, std::ostream& out, std::string_view shell) {
  std::string script;
  if (shell == "bash") {
    script = cli::bashCompletion(root);
  } else if (shell == "zsh") {
    script = cli::zshCompletion(root, cli::Descriptions::Shown);
  } else if (shell == "fish") {
    script = cli::fishCompletion(root, cli::Descriptions::Shown);
  } else if (shell == "powershell") {
    // PowerShell is the one branch that asks for descriptions to be omitted; zsh and fish show
    // them, and the bash generator takes no such choice.
    script = cli::powershellCompletion(root, cli::Descriptions::Omitted);
  } else {
    // Names are compared as typed, so "Bash" ends up here as well. The name is quoted in the
    // message, which keeps an empty argument visible.
    return fail(NewInputValidationError("unknown shell {}; expected bash|zsh|fish|powershell", quote(shell)));
  }
  // Written in one piece, so a failed write leaves no half script behind a success.
  if (!writeOut(&out, script).has_value())
    return fail(newError("completion: write " + std::string(shell) + " script failed"));
  return ok();
}

std::unique_ptr<cli::Command> NewCompletionCmd() {
  auto cmd = newVerb({.use = "completion <bash|zsh|fish|powershell>",
                      .help = "Generate shell completion scripts",
                      .args = cli::exactArgs(1)});
  cmd->longHelp =
      "Generate shell completion scripts for ondrik.\n"
      "\n"
      "Each script starts with:\n"
      "  bash:       # bash completion for ondrik                               -*- shell-script -*-\n"
      "  zsh:        #compdef ondrik\n"
      "  fish:       # fish completion for ondrik                               -*- shell-script -*-\n"
      "  powershell: # powershell completion for ondrik                               -*- shell-script -*-\n"
      "\n"
      "To load completions in the current shell:\n"
      "  bash:       source <(ondrik completion bash)\n"
      "  zsh:        source <(ondrik completion zsh)   (after compinit)\n"
      "  fish:       ondrik completion fish | source\n"
      "  powershell: ondrik completion powershell | Out-String | Invoke-Expression\n"
      "\n"
      "To load them in every new session, for you alone:\n"
      "  bash (with the bash-completion package):\n"
      "    mkdir -p ~/.local/share/bash-completion/completions\n"
      "    ondrik completion bash > ~/.local/share/bash-completion/completions/ondrik\n"
      "  zsh (with fpath=(~/.zfunc $fpath) in ~/.zshrc before compinit runs):\n"
      "    mkdir -p ~/.zfunc\n"
      "    ondrik completion zsh > ~/.zfunc/_ondrik\n"
      "  fish:\n"
      "    mkdir -p ~/.config/fish/completions\n"
      "    ondrik completion fish > ~/.config/fish/completions/ondrik.fish\n"
      "\n"
      "For every user of the machine (as root):\n"
      "  bash:       ondrik completion bash > /etc/bash_completion.d/ondrik\n"
      "  zsh:        ondrik completion zsh > /usr/local/share/zsh/site-functions/_ondrik\n"
      "  fish:       ondrik completion fish > /etc/fish/completions/ondrik.fish\n";
  // These names repeat the branches of generateCompletion, the usage text and its error message. A
  // fifth shell needs a change in each of them, and in the long help.
  cmd->validArgs = {"bash", "zsh", "fish", "powershell"};
  cmd->disableFlagsInUseLine = true;
  // The script is generated from root(), not from this command, so it covers the whole tree.
  // arg(0) can be read without a check because exactArgs(1) demands exactly one argument.
  return runs(std::move(cmd),
              [](VerbRun& r) -> Result<void> { return generateCompletion(r.cmd().root(), r.deps().Stdout, r.arg(0)); });
}

}  // namespace ondrik::commands
