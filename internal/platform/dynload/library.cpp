#include "internal/platform/dynload/library.h"

#include <dlfcn.h>

#include <string_view>

namespace ondrik::dynload {

Library::Library(const char* soname, const char* loadedBy) : soname_(soname) {
  handle_ = ::dlopen(soname, RTLD_LAZY | RTLD_LOCAL | (loadedBy != nullptr ? RTLD_NOLOAD : 0));
  if (handle_ != nullptr) return;
  if (loadedBy != nullptr) {
    failure_ = fmt::format("cannot load {}: {} did not load it", soname_, loadedBy);
    return;
  }
  // The loader's text starts with the file it tried, which may be a path
  // found on the search path; a bare soname would only repeat ours.
  const char* why = ::dlerror();
  std::string_view reason = why != nullptr ? why : "unknown reason";
  if (reason.starts_with(soname_ + ": ")) reason.remove_prefix(soname_.size() + 2);
  failure_ = fmt::format("cannot load {}: {}", soname_, reason);
}

void* Library::lookup(const char* name) {
  if (!loaded()) return nullptr;
  void* fn = ::dlsym(handle_, name);
  if (fn == nullptr) failure_ = fmt::format("cannot load {}: no {} in it", soname_, name);
  return fn;
}

Result<void> Library::status() const {
  if (!loaded()) return fail(newError(failure_));
  return ok();
}

}  // namespace ondrik::dynload
