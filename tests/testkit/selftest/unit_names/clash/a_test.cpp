// Data for suite_names_test.py, never compiled: a plain suite and a fixture
// of this file's own, whose names b_test.cpp and c_test.cpp reuse.
#include <gtest/gtest.h>

namespace {

TEST(Widget, Plain) { SUCCEED(); }

class WidgetTest : public ::testing::Test {};

TEST_F(WidgetTest, Fixture) { SUCCEED(); }

}  // namespace
