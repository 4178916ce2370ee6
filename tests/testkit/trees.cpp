/*
 * Picks the source and build trees: a non-empty environment variable wins at each call, otherwise
 * the path compiled in is used.
 */
#include "tests/testkit/trees.h"

#include <cstdlib>

namespace ondrik::testkit {
namespace {

std::string fromEnv(const char* name, const char* built) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : built;
}

}  // namespace

std::string sourceDir() { return fromEnv("ONDRIK_SOURCE_DIR", ONDRIK_TEST_SOURCE_DIR); }

std::string binaryDir() { return fromEnv("ONDRIK_BINARY_DIR", ONDRIK_TEST_BINARY_DIR); }

}  // namespace ondrik::testkit
