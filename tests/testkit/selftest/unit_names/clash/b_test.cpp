// Data for suite_names_test.py: a fixture named after a_test.cpp's plain
// suite.
#include <gtest/gtest.h>

namespace {

struct Widget : ::testing::Test {};

TEST_F(Widget, Fixture) { SUCCEED(); }

}  // namespace
