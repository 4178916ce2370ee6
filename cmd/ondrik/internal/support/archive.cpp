// The archive format: libarchive writes the pax tar unblocked through its
// gzip filter, whose header carries no name, no comment and (told so) no
// time, so two bundles of the same content are byte for byte the same.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <optional>

#include "cmd/ondrik/internal/support/bundle.h"
#include "internal/platform/core/ascii.h"
#include "internal/platform/dynload/library.h"
#include "internal/platform/fsx/fs.h"

namespace ondrik::support {
namespace {

// The writer behind libarchive. Its own error is kept, so the caller can
// wrap it rather than its text.
struct Output {
  const Writer& w;
  // The first failure of a write through the callback.
  std::optional<Error> failure;
};

// Never reports a failure to libarchive, whose error paths leak memory: a
// failure is kept in the output, further output is dropped, and the caller
// checks the output after each call.
la_ssize_t writeCallback(struct archive*, void* clientData, const void* buf, size_t n) {
  auto* out = static_cast<Output*>(clientData);
  if (!out->failure) {
    if (auto r = out->w(std::string_view(static_cast<const char*>(buf), n)); !r.has_value()) out->failure = r.error();
  }
  return static_cast<la_ssize_t>(n);
}

struct ArchiveDeleter {
  void operator()(struct archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
  void operator()(struct archive_entry* e) const { archive_entry_free(e); }
};

}  // namespace

Result<void> writeArchive(const Writer& w, const std::vector<Member>& members, Time now, const Context& ctx) {
  TRY(dynload::archive());
  Output out{w, std::nullopt};

  std::unique_ptr<struct archive, ArchiveDeleter> a(archive_write_new());
  if (!a) return failf("close tar: out of memory");
  // Whether the last libarchive call failed, or the output behind it; the
  // output's own error is kept as the cause.
  auto failed = [&](int rc) { return rc != ARCHIVE_OK || out.failure.has_value(); };
  auto cause = [&]() -> Error {
    if (out.failure) return *out.failure;
    const char* msg = archive_error_string(a.get());
    return newError(msg != nullptr ? msg : "unknown error");
  };
  // Only the built-in compressor: a libarchive without zlib warns and runs
  // a gzip program instead, and the bundle starts no child process.
  if (archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK ||
      archive_write_set_options(a.get(), "gzip:!timestamp") != ARCHIVE_OK) {
    return fail(wrap(cause(), "write gzip header"));
  }
  // Full pax, so a fractional modification time gets its "mtime" record;
  // unblocked, so nothing pads the archive beyond its end-of-archive blocks.
  if (archive_write_set_format_pax(a.get()) != ARCHIVE_OK || archive_write_set_bytes_per_block(a.get(), 0) != ARCHIVE_OK ||
      failed(archive_write_open(a.get(), &out, nullptr, writeCallback, nullptr))) {
    return fail(wrap(cause(), "close tar"));
  }

  const auto sinceEpoch = now.time_since_epoch();
  auto secs = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - secs);

  for (const Member& m : members) {
    const std::string name = fsx::cleanPath(m.Name);
    // libarchive converts names through the locale and fails hard on
    // non-ASCII ones under the "C" locale; our names are ASCII.
    if (!ascii::isAscii(name)) return failf("write header {}: entry name is not ASCII", m.Name);
    std::unique_ptr<struct archive_entry, EntryDeleter> e(archive_entry_new());
    archive_entry_set_pathname(e.get(), name.c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0600);
    archive_entry_set_uid(e.get(), 0);
    archive_entry_set_gid(e.get(), 0);
    archive_entry_set_size(e.get(), static_cast<la_int64_t>(m.Content.size()));
    archive_entry_set_mtime(e.get(), static_cast<time_t>(secs.count()), static_cast<long>(nanos.count()));
    if (failed(archive_write_header(a.get(), e.get()))) {
      return fail(wrap(cause(), fmt::format("write header {}", m.Name)));
    }
    std::size_t done = 0;
    while (done < m.Content.size()) {
      if (ctx.cancelled()) return fail(wrap(ctx.err(), fmt::format("write body {}", m.Name)));
      const la_ssize_t n =
          archive_write_data(a.get(), m.Content.data() + done, std::min(m.Content.size() - done, kArchivePieceBytes));
      if (n <= 0 || failed(ARCHIVE_OK)) return fail(wrap(cause(), fmt::format("write body {}", m.Name)));
      done += static_cast<std::size_t>(n);
    }
  }
  // Closing ends the tar inside the compressor, then the gzip stream. The
  // writer only ever sees the compressor's output, so what fails it here
  // is the end of the gzip stream.
  const int closed = archive_write_close(a.get());
  if (out.failure) return fail(wrap(*out.failure, "close gzip"));
  if (closed != ARCHIVE_OK) return fail(wrap(cause(), "close tar"));
  return ok();
}

}  // namespace ondrik::support
