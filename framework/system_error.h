#pragma once

#include <windows.h>

#include <string>

// Windows' own description of a Win32 error code, in the system's language
// and ANSI code page, followed by the code itself: "Acesso negado. (codigo 5)".
// Never fails: an unknown code still gives the number.
std::string SystemErrorText(DWORD code);

// Raises the framework's Exception: "<what>: <Windows' reason for code>".
[[noreturn]] void ThrowSystemError(const std::string& what, DWORD code = GetLastError());
