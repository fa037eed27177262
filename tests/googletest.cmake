# GoogleTest, for the tests (tests/CMakeLists.txt).
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# GoogleTest is built from its sources, for Windows: Debian's package puts
# them here; elsewhere, configure with -DGOOGLETEST_SOURCE_DIR=...
set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's source folder, built for Windows with the tests")
add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's platform hook, for the win32 thread model (see the header).
target_include_directories(gtest BEFORE PUBLIC ${PROJECT_SOURCE_DIR}/tests/gtest_port)
# Its one large source, the build's longest step, is optimised for
# debugging (-Og, after the build type's -Os: the last one counts), without
# debug information: it builds in 14 s of one core instead of 24 s, for
# 0.3 s more in each test program's link (its objects are half as large
# again). (-O0 builds slower than -Og, and is four times larger.)
target_compile_options(gtest PRIVATE -Og)

# GoogleTest's objects are linked into every test program beside the tests'
# own, so they are compiled with the build-wide options of the top
# CMakeLists.txt (-fno-rtti above all: see there), which its targets inherit
# from the top folder. Checked once the top folder is read: an option set
# there after GoogleTest, which its targets would not have, stops the
# configuration, instead of mixing objects built two ways in one link.
function(googletest_check_build_wide_options)
  get_directory_property(options DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
  get_directory_property(definitions DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_DEFINITIONS)
  foreach(target gtest)
    get_target_property(own_options ${target} COMPILE_OPTIONS)
    get_target_property(folder ${target} SOURCE_DIR)
    get_directory_property(own_definitions DIRECTORY ${folder} COMPILE_DEFINITIONS)
    foreach(option IN LISTS options)
      if(NOT option IN_LIST own_options)
        message(FATAL_ERROR "GoogleTest's ${target} lacks the build-wide option ${option}: set it in the top CMakeLists.txt before any folder is read")
      endif()
    endforeach()
    foreach(definition IN LISTS definitions)
      if(NOT definition IN_LIST own_definitions)
        message(FATAL_ERROR "GoogleTest's ${target} lacks the build-wide definition ${definition}: set it in the top CMakeLists.txt before any folder is read")
      endif()
    endforeach()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL googletest_check_build_wide_options)
