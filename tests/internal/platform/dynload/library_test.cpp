/*
 * Runs Library through successful and failing loads, binding functions by name and then comparing
 * loaded(), failure() and status(), which must agree on the outcome. A second test opens the
 * libraries the program itself uses, so the machine running it needs them installed.
 */
#include "internal/platform/dynload/library.h"
#include "internal/platform/dynload/openssl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrik::dynload {
namespace {

TEST(Library, FailureNamesTheLibraryAndTheReason) {
  struct Case {
    const char* name;
    const char* soname;
    std::vector<const char*> functions;
    std::string failure;  // empty: loaded
    // Null asks for an ordinary load; otherwise the text names who should have loaded the library
    // already, and it appears in the failure message.
    const char* loadedBy = nullptr;
  };
  const Case cases[] = {
      {"every function found", "libz.so.1", {"deflate", "inflate"}, ""},
      {"no such library", "libondrik-absent.so.7", {"deflate"},
       "cannot load libondrik-absent.so.7: cannot open shared object file: No such file or directory"},
      {"a function missing", "libz.so.1", {"deflate", "ondrik_absent_function", "inflate"},
       "cannot load libz.so.1: no ondrik_absent_function in it"},
      // The test links zlib itself.
      {"taken as already loaded", "libz.so.1", {"deflate"}, "", "the test"},
      {"not loaded already", "libondrik-absent.so.7", {"deflate"},
       "cannot load libondrik-absent.so.7: the test did not load it", "the test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Library lib(c.soname, c.loadedBy);
    bool allBound = true;
    for (const char* fn : c.functions) {
      void (*slot)() = nullptr;
      lib.bind(slot, fn);
      // One slot left null makes this false, so in the missing-function row it does not matter
      // whether deflate was bound.
      allBound = allBound && slot != nullptr;
    }
    EXPECT_EQ(lib.loaded(), c.failure.empty());
    EXPECT_EQ(lib.failure(), c.failure);
    EXPECT_EQ(allBound, c.failure.empty());
    auto st = lib.status();
    ASSERT_EQ(st.has_value(), c.failure.empty());
    if (!st.has_value()) {
      EXPECT_EQ(st.error().text(), c.failure);
    }
  }
}

TEST(Library, TheProgramsLibrariesOpenHere) {
  // The streamed message is evaluated only on failure, so error() is not called on a result that
  // holds a value.
  EXPECT_TRUE(curl().has_value()) << curl().error().text();
  EXPECT_TRUE(archive().has_value()) << archive().error().text();
  auto ssl = openssl();
  EXPECT_TRUE(ssl.has_value()) << ssl.error().text();
}

}  // namespace
}  // namespace ondrik::dynload
