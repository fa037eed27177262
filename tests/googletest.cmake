# GoogleTest, for the tests (tests/CMakeLists.txt).
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# GoogleTest is built from its sources, for Windows: Debian's package puts
# them here; elsewhere, configure with -DGOOGLETEST_SOURCE_DIR=...
set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's source folder, built for Windows with the tests")
add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's platform hook, for the win32 thread model (see the header).
target_include_directories(gtest BEFORE PUBLIC ${PROJECT_SOURCE_DIR}/tests/gtest_port)
# (Built optimised, as the rest is: unoptimised, its one large source
# builds 5 s sooner, but it is four times larger, and each test program's
# link then takes 2 s longer.)
