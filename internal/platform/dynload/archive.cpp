// The libarchive functions the program calls (the support bundle's tar
// writer and its gzip filter), each forwarding to libarchive.so.13 opened on the first call. As
// with libcurl, a function used anywhere must be listed here. Without the
// library, handles are null, every call fails, and the error text is the
// load failure.
#include <archive.h>
#include <archive_entry.h>

#include "internal/platform/dynload/library.h"

namespace ondrik::dynload {
namespace {

// The one list from which both the slots and their binding are generated. A new function needs an
// entry here and a wrapper of the same name below; a wrapper without an entry does not compile, as
// Api then has no such member.
#define ONDRIK_ARCHIVE_FUNCTIONS(X)                                                                         \
  X(archive_write_new) X(archive_write_free) X(archive_write_set_format_pax)                              \
  X(archive_write_add_filter_gzip) X(archive_write_set_options) X(archive_write_set_bytes_per_block)      \
  X(archive_write_open) X(archive_write_header) X(archive_write_data)                                     \
  X(archive_write_close) X(archive_error_string) X(archive_entry_new) X(archive_entry_free)                \
  X(archive_entry_set_pathname) X(archive_entry_set_filetype) X(archive_entry_set_perm)                   \
  X(archive_entry_set_uid) X(archive_entry_set_gid) X(archive_entry_set_size) X(archive_entry_set_mtime)

// Holds the opened library and one function pointer per listed name. The member initializers run
// before the constructor body, so the library object exists and the slots are null by the time
// binding starts.
struct Api {
  Library lib{"libarchive.so.13"};
// The slot takes its type from the declaration in libarchive's header, so the two signatures
// cannot drift apart. The leading :: is needed because the member has the same name as the
// function.
#define ONDRIK_SLOT(name) decltype(&::name) name = nullptr;
  ONDRIK_ARCHIVE_FUNCTIONS(ONDRIK_SLOT)
#undef ONDRIK_SLOT
  Api() {
#define ONDRIK_BIND(name) lib.bind(name, #name);
    ONDRIK_ARCHIVE_FUNCTIONS(ONDRIK_BIND)
#undef ONDRIK_BIND
  }
};

// The wrappers below test this for null before they touch a slot.
const Api* api() { return usable<Api>(); }
const char* failure() { return failureText<Api>(); }

}  // namespace

// Asks the table itself rather than api(), so the load status can be reported even when the
// library is not usable.
Result<void> archive() { return table<Api>().lib.status(); }

}  // namespace ondrik::dynload

using ondrik::dynload::api;
using ondrik::dynload::failure;

extern "C" {

// These definitions carry libarchive's own names, so callers link against them unchanged. The call
// through api() goes to the slot in the table, not back to this function.
struct archive* archive_write_new(void) { return api() ? api()->archive_write_new() : nullptr; }

// Without the library archive_write_new gave out only null, so there is nothing to release and the
// answer is success.
int archive_write_free(struct archive* a) { return api() ? api()->archive_write_free(a) : ARCHIVE_OK; }

int archive_write_set_format_pax(struct archive* a) {
  return api() ? api()->archive_write_set_format_pax(a) : ARCHIVE_FATAL;
}

int archive_write_add_filter_gzip(struct archive* a) {
  return api() ? api()->archive_write_add_filter_gzip(a) : ARCHIVE_FATAL;
}

int archive_write_set_options(struct archive* a, const char* options) {
  return api() ? api()->archive_write_set_options(a, options) : ARCHIVE_FATAL;
}

int archive_write_set_bytes_per_block(struct archive* a, int bytes) {
  return api() ? api()->archive_write_set_bytes_per_block(a, bytes) : ARCHIVE_FATAL;
}

int archive_write_open(struct archive* a, void* data, archive_open_callback* open, archive_write_callback* write,
                       archive_close_callback* close) {
  return api() ? api()->archive_write_open(a, data, open, write, close) : ARCHIVE_FATAL;
}

int archive_write_header(struct archive* a, struct archive_entry* e) {
  return api() ? api()->archive_write_header(a, e) : ARCHIVE_FATAL;
}

// ARCHIVE_FATAL is negative, so a caller can tell it from a count of bytes written.
la_ssize_t archive_write_data(struct archive* a, const void* data, size_t n) {
  return api() ? api()->archive_write_data(a, data, n) : ARCHIVE_FATAL;
}

int archive_write_close(struct archive* a) { return api() ? api()->archive_write_close(a) : ARCHIVE_FATAL; }

// Without the library the handle is ignored, so a caller holding the null from archive_write_new
// still gets the reason.
const char* archive_error_string(struct archive* a) {
  return api() ? api()->archive_error_string(a) : failure();
}

struct archive_entry* archive_entry_new(void) { return api() ? api()->archive_entry_new() : nullptr; }

void archive_entry_free(struct archive_entry* e) {
  if (api()) api()->archive_entry_free(e);
}

// Like the other entry setters, it has no result and does nothing without the library; the failure
// shows in archive_write_header instead.
void archive_entry_set_pathname(struct archive_entry* e, const char* name) {
  if (api()) api()->archive_entry_set_pathname(e, name);
}

void archive_entry_set_filetype(struct archive_entry* e, unsigned int type) {
  if (api()) api()->archive_entry_set_filetype(e, type);
}

void archive_entry_set_perm(struct archive_entry* e, mode_t perm) {
  if (api()) api()->archive_entry_set_perm(e, perm);
}

void archive_entry_set_uid(struct archive_entry* e, la_int64_t uid) {
  if (api()) api()->archive_entry_set_uid(e, uid);
}

void archive_entry_set_gid(struct archive_entry* e, la_int64_t gid) {
  if (api()) api()->archive_entry_set_gid(e, gid);
}

void archive_entry_set_size(struct archive_entry* e, la_int64_t size) {
  if (api()) api()->archive_entry_set_size(e, size);
}

void archive_entry_set_mtime(struct archive_entry* e, time_t secs, long nanos) {
  if (api()) api()->archive_entry_set_mtime(e, secs, nanos);
}

}  // extern "C"
