// One of two files compiled in one batch, each with file-local names of the
// same spelling as the other's (second_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrik {
namespace {
namespace ONDRIK_UNIT {

const std::string kHeader = "first header\n";

std::vector<std::string> createArgs() { return {"first", "create"}; }

TEST(UnitNamesFirst, SeesItsOwnNames) {
  EXPECT_EQ(kHeader, "first header\n");
  EXPECT_EQ(createArgs(), (std::vector<std::string>{"first", "create"}));
}

}  // namespace ONDRIK_UNIT
}  // namespace
}  // namespace ondrik
