#pragma once

#include <gtest/gtest.h>

#include <string>

// The name of a parameterised test's row: its `name` field (letters, digits
// and '_' only, as GoogleTest requires), so that every row is a test of its
// own name, in the output and in CTest.
struct CaseName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};
