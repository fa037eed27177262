#include "window_search.h"

#include <cstring>

namespace driver {

namespace {

BOOL CALLBACK CollectWindow(HWND window, LPARAM found) {
  reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

}  // namespace

std::vector<HWND> ChildWindows(HWND parent) {
  std::vector<HWND> windows;
  EnumChildWindows(parent, CollectWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

bool WaitUntil(const std::function<bool()>& ready, DWORD milliseconds, DWORD pollMilliseconds) {
  const DWORD start = GetTickCount();
  while (!ready()) {
    if (GetTickCount() - start > milliseconds) return false;
    Sleep(pollMilliseconds);
  }
  return true;
}

std::vector<HWND> VisibleTopLevelWindows(DWORD processId, const char* className, HDESK desktop) {
  std::vector<HWND> all;
  if (desktop)
    EnumDesktopWindows(desktop, CollectWindow, reinterpret_cast<LPARAM>(&all));
  else
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
  std::vector<HWND> found;
  for (HWND window : all) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    // Shown, as its style says: IsWindowVisible also asks about the desktop
    // window, which Wine answers as hidden for another desktop's.
    const bool shown = (GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE) != 0;
    if ((processId == 0 || owner == processId) && shown && std::strcmp(name, className) == 0)
      found.push_back(window);
  }
  return found;
}

}  // namespace driver
