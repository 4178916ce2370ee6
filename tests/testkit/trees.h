// The source tree and the build tree a test executable reads fixtures and
// generated files from, so that it runs the same inside CTest and started
// by hand.
#pragma once

#include <string>

namespace ondrik::testkit {

// ONDRIK_SOURCE_DIR when set and not empty, else the source tree the
// executable was built from.
std::string sourceDir();

// ONDRIK_BINARY_DIR when set and not empty, else the build tree the
// executable was built in.
std::string binaryDir();

}  // namespace ondrik::testkit
