// One of two files compiled in one batch, each with file-local names of the
// same spelling as the other's (first_test.cpp); here `createArgs` takes an
// argument, which would have silently overloaded the other's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrik {
namespace {
namespace ONDRIK_UNIT {

const std::string kHeader = "second header\n";

std::vector<std::string> createArgs(const std::string& name = "second") { return {name, "create"}; }

TEST(UnitNamesSecond, SeesItsOwnNames) {
  EXPECT_EQ(kHeader, "second header\n");
  EXPECT_EQ(createArgs(), (std::vector<std::string>{"second", "create"}));
}

}  // namespace ONDRIK_UNIT
}  // namespace
}  // namespace ondrik
