// The one way the tool writes a file that a user names (an archive, a
// kubeconfig): what is at the path decides how.
//
// - A symbolic link: what the chain of links ends at decides, and is
//   written there (a dangling link's target is created), so the link stays
//   a link. A link the kernel would not follow (one planted in a sticky
//   directory by another user) is refused ("open <path>: permission
//   denied").
// - Nothing or a regular file: the path gets a new regular file in one step
//   (AtomicFile, in the target's own directory), so a reader sees the old
//   content or the new. Where that cannot be done (no new file can be made
//   in the directory, a sticky directory refuses the rename over another
//   user's file, an open file behind a /proc link has no name left) the
//   write is refused and the old file kept whole, never rewritten in place:
//   "open <path>: permission denied", "rename <path>: operation not
//   permitted".
// - A character device or a named pipe, directly or behind a link
//   (/dev/null, /dev/stdout, /dev/fd/N): opened and written into; it is never
//   replaced, truncated or given other permission bits. A link to the very
//   file the process has open as its standard output or error (/dev/stdout
//   redirected to a file) is written into the same way. Waiting for a
//   pipe's reader, or for room in the pipe, ends with the run's
//   cancellation ("open <path>: context canceled").
// - A directory, a socket or a block device: refused before anything is
//   written ("open <path>: is a directory").
//
// Errors name the path as given, never a temporary file or a link's target.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "internal/platform/core/context.h"
#include "internal/platform/core/errors.h"

namespace ondrik::fsx {

// The permission bits a written regular file ends with. Set-user-ID,
// set-group-ID and sticky bits are never carried over from an old file.
class FileMode {
 public:
  // Always `bits`, also for an existing file with other bits.
  static constexpr FileMode fixed(mode_t bits) { return FileMode(bits, false); }
  // An existing regular file keeps its permission bits; a new file gets
  // `bits`.
  static constexpr FileMode keepExisting(mode_t bits) { return FileMode(bits, true); }

  // The bits for a file whose present mode is `old`.
  constexpr mode_t forExisting(mode_t old) const { return keep_ ? (old & 0777) : bits_; }
  constexpr mode_t forNew() const { return bits_; }

 private:
  constexpr FileMode(mode_t bits, bool keep) : bits_(bits & 0777), keep_(keep) {}
  mode_t bits_;
  bool keep_;
};

// Writes `data` to `path` by the rule above; `ctx` ends its waits. Errors
// name the step and the path: "open|chmod|write|sync|close|rename <path>:
// ...".
Result<void> writeFile(const std::string& path, std::string_view data, FileMode mode, const Context& ctx);

}  // namespace ondrik::fsx
