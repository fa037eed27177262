#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Windows' own description of a Win32 error code, in the system's language
// and ANSI code page, without its final full stop, followed by the code
// itself: "Acesso negado (codigo 5)", for the caller to end the sentence.
// Never fails: an unknown code still gives the number.
std::string SystemErrorText(DWORD code);

// Raises the framework's Exception: "<what>: <Windows' reason for code>.".
// Callers read GetLastError() into `code` first, in a statement of its own:
// building `what` may allocate, and so change it.
[[noreturn]] void ThrowSystemError(std::string_view what, DWORD code);
