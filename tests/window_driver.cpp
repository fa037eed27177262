#include "window_driver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

namespace driver {

namespace {

// Polls `ready` every 50 ms for up to `milliseconds`.
bool WaitUntil(const std::function<bool()>& ready, DWORD milliseconds = 15000) {
  const DWORD start = GetTickCount();
  while (!ready()) {
    if (GetTickCount() - start > milliseconds) return false;
    Sleep(50);
  }
  return true;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM found) {
  reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

std::vector<HWND> AllChildren(HWND parent) {
  std::vector<HWND> windows;
  EnumChildWindows(parent, CollectWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

}  // namespace

std::string WindowText(HWND window) {
  const int length = static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
  std::string text(length + 1, '\0');
  SendMessageA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
  text.resize(length);
  return text;
}

std::string ClassName(HWND window) {
  char name[256] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

RECT ScreenRect(HWND window) {
  RECT rect = {};
  GetWindowRect(window, &rect);
  return rect;
}

std::vector<Child> Children(HWND parent) {
  std::vector<Child> children;
  for (HWND window : AllChildren(parent)) {
    RECT rect = ScreenRect(window);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    children.push_back({window, ClassName(window), WindowText(window), rect});
  }
  return children;
}

MessageBoxView ReadMessageBox(HWND box) {
  MessageBoxView view{box, GetWindow(box, GW_OWNER), WindowText(box), "", false, {}};
  for (const Child& child : Children(box)) {
    if (!IsWindowVisible(child.window)) continue;
    const LONG style = GetWindowLongA(child.window, GWL_STYLE);
    if (child.className == "Button") {
      view.buttons.push_back(child.text);
    } else if (child.className == "Static" && (style & SS_TYPEMASK) == SS_ICON) {
      // An icon handle means nothing in another process: only its presence is read.
      view.icon = view.icon || SendMessageA(child.window, STM_GETICON, 0, 0) != 0;
    } else if (child.className == "Static" && !child.text.empty()) {
      view.text = child.text;
    }
  }
  return view;
}

size_t SaveScreenshot(HWND window, const std::string& path) {
  const RECT rect = ScreenRect(window);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  const int stride = (width * 3 + 3) & ~3;

  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;  // bottom-up, as BMP files store rows
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(stride * height);

  void* bits = nullptr;
  const WindowDC screen(nullptr);
  const UniqueBitmap bitmap(CreateDIBSection(screen.get(), reinterpret_cast<BITMAPINFO*>(&header),
                                             DIB_RGB_COLORS, &bits, nullptr, 0));
  const HDC memory = CreateCompatibleDC(screen.get());
  if (!bitmap || !memory) return 0;
  {
    const SelectedObject selected(memory, bitmap.get());
    BitBlt(memory, 0, 0, width, height, screen.get(), rect.left, rect.top, SRCCOPY);
  }
  DeleteDC(memory);

  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + header.biSizeImage;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&header), sizeof header);
  out.write(static_cast<const char*>(bits), header.biSizeImage);
  if (!out) return 0;

  std::set<DWORD> colours;
  const auto* pixels = static_cast<const BYTE*>(bits);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const BYTE* p = pixels + y * stride + x * 3;
      colours.insert(p[0] | p[1] << 8 | p[2] << 16);
    }
  return colours.size();
}

void Press(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

void Key(WORD virtualKey) {
  INPUT inputs[2] = {};
  for (INPUT& input : inputs) {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
  }
  inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, inputs, sizeof(INPUT));
  Sleep(300);  // let the window take the key before the next step looks
}

Tool::Tool() {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::string commandLine = std::string("\"") + TOOL_EXE + "\"";
  if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "could not start " << TOOL_EXE << ": " << GetLastError();
    return;
  }
  process_.reset(process.hProcess);
  thread_.reset(process.hThread);
  processId_ = process.dwProcessId;
  threadId_ = process.dwThreadId;
  WaitUntil([this] {
    const std::vector<HWND> forms = TopLevelWindows("TForm1");
    window_ = forms.empty() ? nullptr : forms.front();
    return window_ != nullptr || !Running();
  });
  if (!window_) ADD_FAILURE() << "the tool showed no main window";
  WaitForInputIdle(process_.get(), 5000);
}

Tool::~Tool() {
  if (process_ && Running()) {
    TerminateProcess(process_.get(), 1);
    WaitForSingleObject(process_.get(), 5000);
  }
}

std::vector<HWND> Tool::TopLevelWindows(const char* className) const {
  std::vector<HWND> all;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
  std::vector<HWND> found;
  for (HWND window : all) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == processId_ && IsWindowVisible(window) && ClassName(window) == className)
      found.push_back(window);
  }
  return found;
}

HWND Tool::ControlWithText(const std::string& text) const {
  for (const Child& child : Children(window_))
    if (child.text == text) return child.window;
  ADD_FAILURE() << "no control reads \"" << text << "\"";
  return nullptr;
}

HWND Tool::Focus() const {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(threadId_, &info) ? info.hwndFocus : nullptr;
}

std::vector<HWND> Tool::MessageBoxes() const { return TopLevelWindows("#32770"); }

HWND Tool::WaitForMessageBox() const {
  HWND box = nullptr;
  WaitUntil([&] {
    const std::vector<HWND> boxes = MessageBoxes();
    box = boxes.empty() ? nullptr : boxes.front();
    return box != nullptr;
  }, 10000);
  Sleep(200);  // a second box, if one were coming, would be there by now
  return box;
}

void Tool::Activate() const {
  SetForegroundWindow(window_);
  WaitUntil([this] { return GetForegroundWindow() == window_; }, 5000);
}

std::optional<DWORD> Tool::WaitForExit(DWORD milliseconds) const {
  if (WaitForSingleObject(process_.get(), milliseconds) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_.get(), &code);
  return code;
}

bool Tool::Running() const { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

}  // namespace driver
