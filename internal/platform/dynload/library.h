// Shared libraries opened by soname the first time the program needs them.
//
// libcurl and libarchive bring dozens of shared objects of their own; linked
// normally, every run would pay for loading them, `--version` included. The
// executable links small forwarding definitions of the functions it calls
// instead (curl.cpp, archive.cpp here), which open the library on the first
// call. A library that cannot be opened, or lacks one of those functions,
// gives an error value, never an abort: the forwarding definitions then
// answer as the library does for a null handle.
#pragma once

#include <string>

#include "internal/platform/core/errors.h"

namespace ondrik::dynload {

// One library, opened when constructed and kept open for the rest of the
// process; `bind` looks up each function. The first failure is kept. With
// `loadedBy`, the library is only taken when that one has loaded it already.
class Library {
 public:
  explicit Library(const char* soname, const char* loadedBy = nullptr);
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Sets `slot` to the library's function `name`, or to null.
  template <typename Fn>
  void bind(Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(lookup(name));
  }

  bool loaded() const { return failure_.empty(); }
  // "cannot load <soname>: <reason>"; empty while nothing failed.
  const std::string& failure() const { return failure_; }
  Result<void> status() const;

 private:
  void* lookup(const char* name);

  std::string soname_;
  void* handle_ = nullptr;
  std::string failure_;
};

// The function table of one library, made on the first call and never
// destroyed (handles held by static objects are cleaned up at exit, in any
// order with it). `Table` holds a `Library lib` and binds its pointers when
// constructed.
template <typename Table>
const Table& table() {
  static const Table* t = new Table;
  return *t;
}

// The table when every function was found, or null.
template <typename Table>
const Table* usable() {
  const Table& t = table<Table>();
  return t.lib.loaded() ? &t : nullptr;
}

// Why the table is not usable, for the library's own error-text functions.
template <typename Table>
const char* failureText() {
  return table<Table>().lib.failure().c_str();
}

// Opens libcurl.so.4 (on the first call) and tells whether it is usable.
Result<void> curl();
// Opens libarchive.so.13 (on the first call) and tells whether it is usable.
Result<void> archive();

}  // namespace ondrik::dynload
