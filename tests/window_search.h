#pragma once

#include <windows.h>

#include <functional>
#include <vector>

// What the window tests and the benchmark share: finding a process's
// windows, and waiting for a condition with a deadline instead of a sleep.
namespace driver {

// Polls `ready` every `pollMilliseconds` until it holds or `milliseconds`
// have passed; whether it held.
bool WaitUntil(const std::function<bool()>& ready, DWORD milliseconds = 15000, DWORD pollMilliseconds = 20);

// Every child window of `parent`, and theirs, in Windows' order.
std::vector<HWND> ChildWindows(HWND parent);

// The visible top-level windows of class `className` that process
// `processId` (0: any process) owns, on `desktop` (null: this thread's).
std::vector<HWND> VisibleTopLevelWindows(DWORD processId, const char* className, HDESK desktop = nullptr);

}  // namespace driver
