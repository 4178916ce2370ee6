// Names for the transport's tests: every name under .test (a domain that is
// never delegated) and under .localhost resolves to 127.0.0.1 in this
// executable, as a resolver configured for them would answer; other names
// go to the system's resolver. Defined here, getaddrinfo takes the place of
// the C library's for libcurl.
#include <dlfcn.h>
#include <netdb.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace {

bool loopbackName(std::string_view node) {
  std::string name(node);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (name.ends_with('.')) name.pop_back();
  return name.ends_with(".test") || name.ends_with(".localhost") || name == "localhost";
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
  using Fn = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static const Fn next = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  if (node != nullptr && loopbackName(node)) {
    struct addrinfo v4 = hints != nullptr ? *hints : addrinfo{};
    v4.ai_family = AF_INET;
    return next("127.0.0.1", service, &v4, res);
  }
  return next(node, service, hints, res);
}
