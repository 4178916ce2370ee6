// Data for suite_names_test.py: a second fixture of a_test.cpp's fixture's
// name.
#include <gtest/gtest.h>

namespace {

class WidgetTest : public ::testing::Test {};

TEST_F(WidgetTest, Other) { SUCCEED(); }

}  // namespace
