/*
 * Carries new content from a uniquely named temporary file to the target by a rename. The object
 * owns the temporary's name and descriptor: chmod, write and sync work through the descriptor, so
 * they must precede close, while rename needs only the names. Until a rename succeeds, discard,
 * run on destruction and on move assignment, unlinks the temporary.
 */
#include "internal/platform/fsx/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace ondrik::fsx {

Result<AtomicFile> AtomicFile::create(std::string target) { return create(std::move(target), {}); }

Result<AtomicFile> AtomicFile::create(std::string target, std::string shown) {
  std::string pattern = tempPattern(target);
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkostemp overwrites the X's in place, hence the writable, NUL-terminated copy; buf then holds
  // the real name.
  int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) return fail(pathError("open", shown.empty() ? pattern : shown, errno));
  return AtomicFile(std::move(target), std::string(buf.data()), std::move(shown), fd);
}

AtomicFile::AtomicFile(AtomicFile&& o) noexcept
    : target_(std::move(o.target_)), temp_(std::move(o.temp_)), shown_(std::move(o.shown_)), fd_(std::move(o.fd_)),
      renamed_(o.renamed_) {
  // A moved-from string has unspecified content; cleared, it cannot make the source's destructor
  // unlink the file now owned here.
  o.temp_.clear();
  o.renamed_ = true;
}

AtomicFile& AtomicFile::operator=(AtomicFile&& o) noexcept {
  if (this != &o) {
    // Drops this object's own uncommitted temporary before its name is overwritten.
    discard();
    target_ = std::move(o.target_);
    temp_ = std::move(o.temp_);
    shown_ = std::move(o.shown_);
    fd_ = std::move(o.fd_);
    renamed_ = o.renamed_;
    o.temp_.clear();
    o.renamed_ = true;
  }
  return *this;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  fd_.reset();
  if (!renamed_ && !temp_.empty()) ::unlink(temp_.c_str());
  renamed_ = true;
}

Result<void> AtomicFile::chmod(mode_t mode) {
  if (::fchmod(fd_.get(), mode) != 0) return fail(pathError("chmod", named(), errno));
  return ok();
}

Result<void> AtomicFile::write(std::string_view data) {
  return writeAll(fd_.get(), data, named(), Context::background());
}

Result<void> AtomicFile::sync() {
  if (::fsync(fd_.get()) != 0) return fail(pathError("sync", named(), errno));
  return ok();
}

Result<void> AtomicFile::close() {
  // The descriptor is gone after close(2) even when it reports an error.
  int fd = fd_.release();
  // A second close finds -1 and succeeds.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return fail(pathError("close", named(), errno));
  return ok();
}

Result<void> AtomicFile::rename() {
  if (::rename(temp_.c_str(), target_.c_str()) != 0)
    return fail(shown_.empty() ? linkError("rename", temp_, target_, errno) : pathError("rename", shown_, errno));
  renamed_ = true;
  return ok();
}

Result<void> AtomicFile::commit() {
  // Data reaches the disk before the name changes, so a crash cannot leave the target naming
  // unwritten content.
  TRY(sync());
  TRY(close());
  return rename();
}

}  // namespace ondrik::fsx
