#include <iostream>
#include <string>
#include <vector>

#include "cmd/ondrik/app.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return ondrik::runMain(args, ondrik::processEnv(), std::cout, std::cerr);
}
