// Identifiers for tests: one any-purpose UUID and a numbered series, so a
// test that needs "some id" or "the n-th id" does not type one of its own.
#pragma once

#include <string>

#include <fmt/format.h>

namespace ondrik::testkit {

// A well-formed UUID standing for whatever record a case names.
inline constexpr char kId[] = "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b";

// 00000000-0000-4000-8000-00000000000n: ids that sort in the order of n.
inline std::string nthId(int n) { return fmt::format("00000000-0000-4000-8000-{:012d}", n); }

}  // namespace ondrik::testkit
