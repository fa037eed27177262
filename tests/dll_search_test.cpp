// The DLL search, limited to the system folder: a DLL beside the executable
// (planted_probe.dll, beside this test) is no longer found by name.
#include "dll_search.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

bool LoadsByName(const char* name) {
  const HMODULE module = LoadLibraryA(name);
  if (module) FreeLibrary(module);
  return module != nullptr;
}

TEST(DllSearch, APlantedDllIsFoundOnlyUntilTheSearchIsLimited) {
  ASSERT_TRUE(LoadsByName("planted_probe.dll")) << "the probe must be found beside the executable at first";
  ASSERT_TRUE(RestrictDllSearchToSystem()) << "this Windows has SetDefaultDllDirectories";
  EXPECT_FALSE(LoadsByName("planted_probe.dll"));
  EXPECT_TRUE(LoadsByName("version.dll")) << "the system's own DLLs still load";
}

}  // namespace
