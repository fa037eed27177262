#include "application.h"

#include <commctrl.h>

namespace {
TApplication theApplication;
}  // namespace

TApplication* Application = &theApplication;

std::string TApplication::DefaultTitle() {
  char path[MAX_PATH] = "";
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string name(path, length < MAX_PATH ? length : 0);
  name.erase(0, name.find_last_of("\\/") + 1);
  const std::string::size_type dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

void TApplication::Initialize() {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

void TApplication::Run() {
  if (!mainForm_) return;
  mainForm_->Show();
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    // Tab, Enter, Space and Escape in a form work as in a dialog box.
    const TForm* form = FormOf(GetActiveWindow());
    if (form && IsDialogMessageA(form->Handle(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void TApplication::Terminate() noexcept { PostQuitMessage(0); }

TForm* TApplication::FormOf(HWND window) const noexcept {
  for (const auto& form : forms_)
    if (window && form->Handle() == window) return form.get();
  return nullptr;
}

HWND TApplication::ActiveFormHandle() const noexcept {
  if (const TForm* form = FormOf(GetActiveWindow())) return form->Handle();
  return mainForm_ ? mainForm_->Handle() : nullptr;
}

void TApplication::ShowException(const char* text) noexcept {
  MessageBoxA(ActiveFormHandle(), text, title_.c_str(), MB_OK | MB_ICONERROR);
}
