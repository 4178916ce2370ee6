// The libcurl functions the program calls, each forwarding to libcurl.so.4
// opened on the first call. A function used anywhere in the program must be
// listed here: the executable does not link libcurl, so a missing one fails
// the link. Without the library every function answers as libcurl does for
// a null handle, and the error texts are the load failure.
#include <curl/curl.h>

#include <cstdarg>

#include "internal/platform/dynload/curl_variadic.h"
#include "internal/platform/dynload/library.h"

namespace ondrik::dynload {
namespace {

#define ONDRIK_CURL_FUNCTIONS(X)                                                                             \
  X(curl_global_init) X(curl_free) X(curl_slist_append) X(curl_slist_free_all) X(curl_easy_init)          \
  X(curl_easy_cleanup) X(curl_easy_setopt) X(curl_easy_getinfo) X(curl_easy_strerror) X(curl_multi_init)    \
  X(curl_multi_cleanup) X(curl_multi_setopt) X(curl_multi_add_handle) X(curl_multi_remove_handle)          \
  X(curl_multi_perform) X(curl_multi_poll) X(curl_multi_info_read) X(curl_multi_strerror) X(curl_url)       \
  X(curl_url_cleanup) X(curl_url_set) X(curl_url_get) X(curl_url_strerror)

struct Api {
  Library lib{"libcurl.so.4"};
#define ONDRIK_SLOT(name) decltype(&::name) name = nullptr;
  ONDRIK_CURL_FUNCTIONS(ONDRIK_SLOT)
#undef ONDRIK_SLOT
  Api() {
#define ONDRIK_BIND(name) lib.bind(name, #name);
    ONDRIK_CURL_FUNCTIONS(ONDRIK_BIND)
#undef ONDRIK_BIND
  }
};

const Api* api() { return usable<Api>(); }
const char* failure() { return failureText<Api>(); }

// A variadic option's argument, read by the type its number says: the
// ranges are libcurl's (long, object pointer, function pointer, curl_off_t,
// blob), alike for easy and multi options.
template <typename Fn, typename Handle, typename Option>
auto forwardOption(Fn fn, Handle h, Option option, va_list ap) {
  const int n = static_cast<int>(option);
  if (n < CURLOPTTYPE_OBJECTPOINT) return fn(h, option, va_arg(ap, long));
  if (n < CURLOPTTYPE_FUNCTIONPOINT) return fn(h, option, va_arg(ap, void*));
  if (n < CURLOPTTYPE_OFF_T) return fn(h, option, va_arg(ap, void (*)()));
  if (n < CURLOPTTYPE_BLOB) return fn(h, option, va_arg(ap, curl_off_t));
  return fn(h, option, va_arg(ap, void*));
}

}  // namespace

Result<void> curl() { return table<Api>().lib.status(); }

}  // namespace ondrik::dynload

using ondrik::dynload::api;
using ondrik::dynload::failure;

extern "C" {

CURLcode curl_global_init(long flags) { return api() ? api()->curl_global_init(flags) : CURLE_FAILED_INIT; }

void curl_free(void* p) {
  if (api()) api()->curl_free(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* data) {
  return api() ? api()->curl_slist_append(list, data) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (api()) api()->curl_slist_free_all(list);
}

CURL* curl_easy_init(void) { return api() ? api()->curl_easy_init() : nullptr; }

void curl_easy_cleanup(CURL* h) {
  if (api()) api()->curl_easy_cleanup(h);
}

// The variadic three take their arguments in curl_variadic.c.
CURLcode ondrik_curl_easy_setopt_va(CURL* h, CURLoption option, va_list ap) {
  if (!api()) return CURLE_FAILED_INIT;
  return ondrik::dynload::forwardOption(api()->curl_easy_setopt, h, option, ap);
}

CURLcode ondrik_curl_easy_getinfo_ptr(CURL* h, CURLINFO info, void* out) {
  return api() ? api()->curl_easy_getinfo(h, info, out) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode rc) { return api() ? api()->curl_easy_strerror(rc) : failure(); }

CURLM* curl_multi_init(void) { return api() ? api()->curl_multi_init() : nullptr; }

CURLMcode curl_multi_cleanup(CURLM* m) { return api() ? api()->curl_multi_cleanup(m) : CURLM_BAD_HANDLE; }

CURLMcode ondrik_curl_multi_setopt_va(CURLM* m, CURLMoption option, va_list ap) {
  if (!api()) return CURLM_BAD_HANDLE;
  return ondrik::dynload::forwardOption(api()->curl_multi_setopt, m, option, ap);
}

CURLMcode curl_multi_add_handle(CURLM* m, CURL* h) {
  return api() ? api()->curl_multi_add_handle(m, h) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* m, CURL* h) {
  return api() ? api()->curl_multi_remove_handle(m, h) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* m, int* running) {
  return api() ? api()->curl_multi_perform(m, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* m, curl_waitfd extra[], unsigned int n, int timeoutMs, int* ret) {
  return api() ? api()->curl_multi_poll(m, extra, n, timeoutMs, ret) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* m, int* queued) {
  return api() ? api()->curl_multi_info_read(m, queued) : nullptr;
}

const char* curl_multi_strerror(CURLMcode rc) { return api() ? api()->curl_multi_strerror(rc) : failure(); }

CURLU* curl_url(void) { return api() ? api()->curl_url() : nullptr; }

void curl_url_cleanup(CURLU* u) {
  if (api()) api()->curl_url_cleanup(u);
}

CURLUcode curl_url_set(CURLU* u, CURLUPart part, const char* text, unsigned int flags) {
  return api() ? api()->curl_url_set(u, part, text, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_get(CURLU* u, CURLUPart part, char** text, unsigned int flags) {
  return api() ? api()->curl_url_get(u, part, text, flags) : CURLUE_BAD_HANDLE;
}

const char* curl_url_strerror(CURLUcode rc) { return api() ? api()->curl_url_strerror(rc) : failure(); }

}  // extern "C"
