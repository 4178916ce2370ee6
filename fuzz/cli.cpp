// The command-line parser on any argument list (NUL-separated words after a
// first byte), over the program's real command tree: finding the command, its
// flags and their values, help, the argument rules, required flags and flag
// groups. The first byte picks the tree: the root with one family below it
// (building the whole tree per input would cost most of the time), or, for
// one value in 43, every family. Every run function and pre-run is replaced
// by one that does nothing, so no command reaches the network or a file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "cmd/ondrik/app.h"
#include "internal/platform/cli/command.h"

namespace {

constexpr std::size_t kMaxWords = 64;

void disarm(ondrik::cli::Command& c) {
  c.persistentPreRun = nullptr;
  if (c.runnable() && !c.isHelpCommand()) {
    c.run = [](ondrik::cli::Command&, const ondrik::cli::Args&) -> ondrik::Result<void> { return ondrik::ok(); };
  }
  for (const auto& child : c.children()) disarm(*child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto families = ondrik::families();
  const std::size_t pick = data[0] % (families.size() + 1);
  ondrik::cli::Args args;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  while (!in.empty() && args.size() < kMaxWords) {
    auto end = in.find('\0');
    args.emplace_back(in.substr(0, end));
    in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);
  }

  std::ostringstream out;
  std::unique_ptr<ondrik::cli::Command> root;
  if (pick == families.size()) {
    root = ondrik::newRootCmd();
  } else {
    root = ondrik::newBareRootCmd();
    root->addCommand(families[pick].make());
  }
  root->setOut(out);
  root->setErr(out);
  root->ensureDefaultCommands();
  disarm(*root);
  (void)root->execute(args);
  return 0;
}
