// Command lines derived from the command tree itself: for every runnable
// command, its path, the positional arguments its use line names and a value
// of its declared kind for each flag it requires and each secret it takes,
// so that a command added to the tree is run by the kit's sweeps without a
// line of theirs.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrik::cli {
class Command;
}

namespace ondrik::testkit {

// One secret that a command line hands the program, and where it went in.
struct Secret {
  std::string flag;   // "client-secret"; "" for the bearer token
  std::string value;  // the canary text itself
};

// A command line for one runnable command of the tree.
struct Line {
  std::string path;                // "domain-idp create"
  std::vector<std::string> args;   // the whole command line, path first, "--yes" last
  std::vector<Secret> secrets;     // canaries the line carries, by value or in files
  const cli::Command* cmd = nullptr;
};

// Derives a line for every runnable command below `root` (help and hidden
// commands left out): one per alternative the command declares, and one more
// giving each optional file it may write. The files that flags read are
// written under `inputs` (secret ones holding their canary); files a command
// writes are named under `outputs`. `fresh` makes each canary unique within
// the sweep.
std::vector<Line> deriveLines(const cli::Command& root, const std::string& inputs, const std::string& outputs,
                              const std::function<std::string(std::string_view)>& fresh);

}  // namespace ondrik::testkit
