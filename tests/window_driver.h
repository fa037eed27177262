#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "handles.h"
#include "window_search.h"

// Works the tool's real window from outside, through the Win32 API, as an
// automation client would: finds its windows, reads their texts and places,
// presses buttons and keys, reads and dismisses its message boxes.
namespace driver {

struct Child {
  HWND window;
  std::string className;
  std::string text;
  RECT rect;  // relative to the parent's client area
};

struct MessageBoxView {
  HWND window;
  HWND owner;
  std::string title;
  std::string text;
  bool icon;  // a box without one is a plain message
  std::vector<std::string> buttons;
};

std::string WindowText(HWND window);
std::string ClassName(HWND window);
std::vector<Child> Children(HWND parent);
RECT ScreenRect(HWND window);
MessageBoxView ReadMessageBox(HWND box);
// Saves what the screen shows of `window` as a 24-bit BMP file; returns the
// number of distinct colours in it (0 when it could not be saved).
size_t SaveScreenshot(HWND window, const std::string& path);
// The tool under test: DESABILITAR_TOOL_EXE (a Windows path) where it is
// set, as for a signed release, else the one this build made.
std::string ToolExe();
// Presses a button the way a click does, without waiting for what it runs.
void Press(HWND button);
// Types one key into the foreground window; returns at once, so the caller
// waits for what the key does.
void Key(WORD virtualKey);

struct DesktopCloser {
  void operator()(HDESK desktop) const noexcept { CloseDesktop(desktop); }
};
using UniqueDesktop = std::unique_ptr<std::remove_pointer_t<HDESK>, DesktopCloser>;

// The tool, started as its own process; ended when this goes, if it still runs.
class Tool {
 public:
  // The tool from `exe`, on Wine's virtual desktop named `desktop` (its size
  // set under HKCU\Software\Wine\Explorer\Desktops), or on this one.
  explicit Tool(const std::string& exe = ToolExe(), const char* desktop = nullptr);
  // The tool at `exe`, a path of drive Z: (the Linux root), started the way
  // `wine EXE` on the Linux side starts it: Wine's CreateProcess takes no
  // path longer than MAX_PATH, its loader does.
  struct ByWineLoader {};
  Tool(const std::string& exe, ByWineLoader);
  ~Tool();
  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;

  HWND Window() const { return window_; }
  HWND ControlWithText(const std::string& text) const;
  HWND Focus() const;
  // The tool's visible message boxes.
  std::vector<HWND> MessageBoxes() const;
  // Waits for the first message box; null if none came.
  HWND WaitForMessageBox() const;
  // Waits until the tool has handled every message posted to it so far, so
  // that what they were to do (or not to do) has happened.
  void Settle() const;
  // Brings the main window to the foreground, so that keys reach it.
  void Activate() const;
  // Waits for the process to end; its exit code, or nothing if it still runs.
  std::optional<DWORD> WaitForExit(DWORD milliseconds = 15000) const;
  bool Running() const;

 private:
  std::vector<HWND> TopLevelWindows(const char* className) const;
  void WaitForMainWindow();

  UniqueDesktop desktop_;  // null: this thread's desktop
  UniqueHandleOrNull process_;
  UniqueHandleOrNull thread_;
  DWORD processId_ = 0;
  DWORD threadId_ = 0;
  HWND window_ = nullptr;  // the tool's; not owned
};

}  // namespace driver
