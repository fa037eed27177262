#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <string_view>

// Windows' own description of a Win32 error code, in the system's language
// and ANSI code page, without its final full stop, followed by the code
// itself: "Acesso negado (codigo 5)", for the caller to end the sentence.
// Never fails: an unknown code still gives the number.
std::string SystemErrorText(DWORD code);

// Raises the framework's Exception for the Win32 call that has just failed:
// "<what>: <Windows' reason for GetLastError()>.", `what` being its parts
// one after another. Call it right after the call: it reads the last error
// first, and only then joins the parts (an allocation may change it).
[[noreturn]] void ThrowLastError(std::initializer_list<std::string_view> what);
