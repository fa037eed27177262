#include "dll_search.h"

#include "kernel32_function.h"

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

bool RestrictDllSearchToSystem() noexcept {
  const auto set = Kernel32Function<BOOL(WINAPI*)(DWORD)>("SetDefaultDllDirectories");
  return set && set(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
}

bool RemoveCurrentFolderFromDllSearch() noexcept {
  const auto set = Kernel32Function<BOOL(WINAPI*)(LPCSTR)>("SetDllDirectoryA");
  return set && set("") != FALSE;
}

DllSearchLimit LimitDllSearch() noexcept {
  if (RestrictDllSearchToSystem()) return DllSearchLimit::kSystemFolder;
  if (RemoveCurrentFolderFromDllSearch()) return DllSearchLimit::kNoCurrentFolder;
  return DllSearchLimit::kNone;
}
