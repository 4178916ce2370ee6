#include <iostream>
#include <string>
#include <vector>

#include "cmd/ondrik/app.h"
#include "internal/platform/fsx/fs.h"

int main(int argc, char** argv) {
  ondrik::fsx::holdClosedStdin();
  std::vector<std::string> args(argv + 1, argv + argc);
  return ondrik::runMain(args, ondrik::processEnv(), std::cout, std::cerr);
}
