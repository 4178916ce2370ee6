/* libcurl's variadic functions. Their last named parameter has an enum type,
   which C++ promotes when passing arguments, so va_start on it is undefined
   behaviour in C++; in C the enum is its integer type and va_start is sound.
   Each hands the rest of its arguments to curl.cpp. */
/* The definitions themselves, not calls the header's type checks could wrap. */
#define CURL_DISABLE_TYPECHECK
#include "internal/platform/dynload/curl_variadic.h"

CURLcode curl_easy_setopt(CURL* h, CURLoption option, ...) {
  va_list ap;
  va_start(ap, option);
  const CURLcode rc = ondrik_curl_easy_setopt_va(h, option, ap);
  va_end(ap);
  return rc;
}

CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
  /* Every kind of information is returned through a pointer. */
  va_list ap;
  va_start(ap, info);
  void* out = va_arg(ap, void*);
  va_end(ap);
  return ondrik_curl_easy_getinfo_ptr(h, info, out);
}

CURLMcode curl_multi_setopt(CURLM* m, CURLMoption option, ...) {
  va_list ap;
  va_start(ap, option);
  const CURLMcode rc = ondrik_curl_multi_setopt_va(m, option, ap);
  va_end(ap);
  return rc;
}
