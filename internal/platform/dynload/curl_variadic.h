/* The bodies of libcurl's three variadic functions, defined in curl.cpp and
   called from curl_variadic.c, which takes the arguments off the stack. */
#pragma once

#include <curl/curl.h>
#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

CURLcode ondrik_curl_easy_setopt_va(CURL* h, CURLoption option, va_list ap);
CURLcode ondrik_curl_easy_getinfo_ptr(CURL* h, CURLINFO info, void* out);
CURLMcode ondrik_curl_multi_setopt_va(CURLM* m, CURLMoption option, va_list ap);

#ifdef __cplusplus
}
#endif
