#pragma once

#include <windows.h>

// A function of kernel32 that older Windows may lack, looked up at run time
// so that the executable still loads there; null where Windows lacks it.
template <class Function>
Function Kernel32Function(const char* name) noexcept {
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  const FARPROC found = kernel ? GetProcAddress(kernel, name) : nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}
