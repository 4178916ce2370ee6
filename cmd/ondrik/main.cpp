#include <signal.h>

#include <iostream>
#include <string>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "cmd/ondrik/app.h"
#include "internal/platform/fsx/fs.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // An --all walk allocates and frees the same large buffers page after page
  // (the body, the decoded items). Left to the allocator's defaults they are
  // mapped and unmapped, or trimmed off the heap, each time, and every page
  // touches fresh memory again (a page fault for each 4 KiB); kept in the
  // heap, their memory is touched once.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
  // A write past the file-size limit then fails with EFBIG instead of
  // ending the process, so a save removes its temporary file and says why.
  ::signal(SIGXFSZ, SIG_IGN);
  ondrik::fsx::holdClosedStdin();
  std::vector<std::string> args(argv + 1, argv + argc);
  return ondrik::runMain(args, ondrik::processEnv(), std::cin, std::cout, std::cerr);
}
