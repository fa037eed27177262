// The main of every test program: GoogleTest's own, compiled with the
// tests' precompiled headers (test_main in tests/CMakeLists.txt) instead of
// GoogleTest's gtest_main, which reads every header again.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
