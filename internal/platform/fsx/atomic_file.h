// Replaces a file in one step: the new content goes to a temporary file next
// to the target, which is renamed over the target only on commit. Readers see
// the old file or the complete new one, never a partial one; a temporary
// file that was not committed is removed when the object goes away.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "internal/platform/core/errors.h"
#include "internal/platform/fsx/fs.h"

namespace ondrik::fsx {

class AtomicFile {
 public:
  // Creates a fresh temporary file "<target>.tmp-XXXXXX" in the target's
  // directory, readable and writable by the owner only. Each writer gets its
  // own name, so two writers at the same time never write into one file and
  // a planted file or link under a predictable name is never opened.
  // Failure reads "open <temporary>: <reason>".
  static Result<AtomicFile> create(std::string target);
  // The same, with every error naming `shown` (the path a user gave, which
  // may be a link to `target`) in place of the temporary file: "open
  // <shown>: ...", "rename <shown>: ...".
  static Result<AtomicFile> create(std::string target, std::string shown);
  // The name pattern of the temporary file, as create's error names it.
  static std::string tempPattern(const std::string& target) { return target + ".tmp-XXXXXX"; }

  AtomicFile(AtomicFile&& o) noexcept;
  AtomicFile& operator=(AtomicFile&& o) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Closes the file if still open and removes the temporary file unless it
  // was renamed.
  ~AtomicFile();

  const std::string& target() const { return target_; }

  // The steps, for callers that report each one in their own words. Errors
  // read "chmod|write|sync|close <temporary>: <reason>" and "rename
  // <temporary> <target>: <reason>".
  Result<void> chmod(mode_t mode);
  Result<void> write(std::string_view data);
  Result<void> sync();
  Result<void> close();
  Result<void> rename();

  // sync, close and rename.
  Result<void> commit();

 private:
  AtomicFile(std::string target, std::string temp, std::string shown, int fd)
      : target_(std::move(target)), temp_(std::move(temp)), shown_(std::move(shown)), fd_(fd) {}
  void discard();
  const std::string& named() const { return shown_.empty() ? temp_ : shown_; }

  std::string target_;
  std::string temp_;
  std::string shown_;  // empty: errors name the temporary file
  UniqueFd fd_;
  bool renamed_ = false;
};

}  // namespace ondrik::fsx
