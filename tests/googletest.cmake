# GoogleTest, for the tests (tests/CMakeLists.txt).
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# GoogleTest is built from its sources, for Windows: Debian's package puts
# them here; elsewhere, configure with -DGOOGLETEST_SOURCE_DIR=...
set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's source folder, built for Windows with the tests")
add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's platform hook, for the win32 thread model (see the header).
target_include_directories(gtest BEFORE PUBLIC ${PROJECT_SOURCE_DIR}/tests/gtest_port)
# GoogleTest is the harness, not what is tested: its sources are built
# unoptimised, which takes a third less time (its one large source is the
# longest of the build). The tests themselves are built as the tool is.
target_compile_options(gtest PRIVATE -O0)
target_compile_options(gtest_main PRIVATE -O0)
