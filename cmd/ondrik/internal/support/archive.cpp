// The archive format: libarchive writes the pax tar unblocked into a zlib
// gzip stream whose header carries no name, no comment and no time, so two
// bundles of the same content are byte for byte the same.
#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <optional>

#include "cmd/ondrik/internal/support/bundle.h"
#include "internal/platform/dynload/library.h"
#include "internal/platform/fsx/fs.h"

namespace ondrik::support {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr int kGzipWindowBits = 15 + 16;  // deflate window, gzip wrapper
constexpr int kOsUnknown = 255;

// Compresses what libarchive hands over and passes it to the writer. The
// writer's own error is kept, so the caller can wrap it rather than its text.
class GzipSink {
 public:
  explicit GzipSink(const Writer& w) : w_(w) {}
  ~GzipSink() {
    if (open_) deflateEnd(&zs_);
  }
  GzipSink(const GzipSink&) = delete;
  GzipSink& operator=(const GzipSink&) = delete;

  Result<void> open() {
    if (deflateInit2(&zs_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      return fail(zlibError());
    }
    open_ = true;
    header_.os = kOsUnknown;  // time 0, no name, no comment, no extra field
    if (deflateSetHeader(&zs_, &header_) != Z_OK) return fail(zlibError());
    return ok();
  }

  Result<void> write(const void* data, std::size_t n) { return pump(data, n, Z_NO_FLUSH); }
  Result<void> finish() { return pump(nullptr, 0, Z_FINISH); }

  // The first failure of a write through the callback.
  std::optional<Error> failure;

 private:
  Result<void> pump(const void* data, std::size_t n, int flush) {
    zs_.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    zs_.avail_in = static_cast<uInt>(n);
    unsigned char out[kChunk];
    for (;;) {
      zs_.next_out = out;
      zs_.avail_out = sizeof out;
      const int rc = deflate(&zs_, flush);
      if (rc == Z_STREAM_ERROR) return fail(zlibError());
      const std::size_t produced = sizeof out - zs_.avail_out;
      if (produced > 0) {
        TRY(w_(std::string_view(reinterpret_cast<const char*>(out), produced)));
      }
      if (flush == Z_FINISH ? rc == Z_STREAM_END : (zs_.avail_in == 0 && zs_.avail_out != 0)) break;
    }
    return ok();
  }

  Error zlibError() const { return newError(zs_.msg != nullptr ? zs_.msg : "zlib failure"); }

  const Writer& w_;
  z_stream zs_{};
  gz_header header_{};
  bool open_ = false;
};

// Never reports a failure to libarchive, whose error paths leak memory: a
// failure is kept in the sink, further output is dropped, and the caller
// checks the sink after each call.
la_ssize_t writeCallback(struct archive*, void* clientData, const void* buf, size_t n) {
  auto* sink = static_cast<GzipSink*>(clientData);
  if (!sink->failure) {
    if (auto r = sink->write(buf, n); !r.has_value()) sink->failure = r.error();
  }
  return static_cast<la_ssize_t>(n);
}

struct ArchiveDeleter {
  void operator()(struct archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
  void operator()(struct archive_entry* e) const { archive_entry_free(e); }
};

bool isAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

Result<void> writeArchive(const Writer& w, const std::vector<Member>& members, Time now) {
  TRY(dynload::archive());
  GzipSink sink(w);
  TRY_CTX(sink.open(), "write gzip header");

  std::unique_ptr<struct archive, ArchiveDeleter> a(archive_write_new());
  if (!a) return failf("close tar: out of memory");
  // Whether the last libarchive call failed, or the output behind it; the
  // output's own error is kept as the cause.
  auto failed = [&](int rc) { return rc != ARCHIVE_OK || sink.failure.has_value(); };
  auto cause = [&]() -> Error {
    if (sink.failure) return *sink.failure;
    const char* msg = archive_error_string(a.get());
    return newError(msg != nullptr ? msg : "unknown error");
  };
  // Full pax, so a fractional modification time gets its "mtime" record;
  // unblocked, so nothing pads the archive beyond its end-of-archive blocks.
  if (archive_write_set_format_pax(a.get()) != ARCHIVE_OK || archive_write_set_bytes_per_block(a.get(), 0) != ARCHIVE_OK ||
      failed(archive_write_open(a.get(), &sink, nullptr, writeCallback, nullptr))) {
    return fail(wrap(cause(), "close tar"));
  }

  const auto sinceEpoch = now.time_since_epoch();
  auto secs = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - secs);

  for (const Member& m : members) {
    const std::string name = fsx::cleanPath(m.Name);
    // libarchive converts names through the locale and fails hard on
    // non-ASCII ones under the "C" locale; our names are ASCII.
    if (!isAscii(name)) return failf("write header {}: entry name is not ASCII", m.Name);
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
      const la_ssize_t n = archive_write_data(a.get(), m.Content.data() + done, m.Content.size() - done);
      if (n <= 0 || failed(ARCHIVE_OK)) return fail(wrap(cause(), fmt::format("write body {}", m.Name)));
      done += static_cast<std::size_t>(n);
    }
  }
  if (failed(archive_write_close(a.get()))) return fail(wrap(cause(), "close tar"));
  a.reset();

  auto fin = sink.finish();
  if (!fin.has_value()) return fail(wrap(fin.error(), "close gzip"));
  return ok();
}

}  // namespace ondrik::support
