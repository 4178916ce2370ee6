#include "internal/platform/dynload/openssl.h"

namespace ondrik::dynload {

OpenSsl::OpenSsl() {
#define ONDRIK_BIND(name) lib.bind(name, #name);
  ONDRIK_OPENSSL_FUNCTIONS(ONDRIK_BIND)
#undef ONDRIK_BIND
}

Result<const OpenSsl*> openssl() {
  // Only libcurl loads the library; asked before, it would not be there.
  TRY(curl());
  const OpenSsl& t = table<OpenSsl>();
  TRY(t.lib.status());
  return &t;
}

}  // namespace ondrik::dynload
