// The problem-document decoder on any response: the first byte picks the
// status, the text up to the first newline is the Content-Type value, the
// rest the body. Whatever arrives, the problem and its error line are built.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cmd/ondrik/exit_status.h"
#include "cmd/ondrik/internal/output/problem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int status = 300 + data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string_view contentType;
  if (auto nl = rest.find('\n'); nl != std::string_view::npos) {
    contentType = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
  }
  auto problem = ondrik::output::DecodeProblem(status, contentType, rest);
  (void)problem->Error();
  (void)ondrik::exitCodeForAPIError(*problem);
  (void)ondrik::output::IsRebacDenied(problem.get());
  return 0;
}
