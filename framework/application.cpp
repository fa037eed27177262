#include "application.h"

#include <commctrl.h>

namespace {

TApplication theApplication;

// The longest path Windows knows, in characters (\\?\ paths).
constexpr std::string::size_type kLongestPath = 32768;

}  // namespace

TApplication* Application = &theApplication;

std::string TApplication::DefaultTitle() {
  // The whole path, however deep the folder: a buffer that Windows fills to
  // the end may have cut it (and, on XP, left it unterminated), so it grows
  // until the path fits, up to the longest path Windows has.
  std::string name(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, &name[0], static_cast<DWORD>(name.size()));
    if (length < name.size()) {
      name.resize(length);
      break;
    }
    if (name.size() >= kLongestPath) {
      name.clear();
      break;
    }
    name.resize(name.size() * 2);
  }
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
  // Also when an error ends the loop early.
  struct ReleaseForms {
    TApplication& application;
    ~ReleaseForms() {
      application.mainForm_ = nullptr;
      application.forms_.clear();
    }
  } releaseForms{*this};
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

void TApplication::HandleException() noexcept {
  try {
    throw;
  } catch (const std::exception& error) {
    ShowException(error.what());
  } catch (...) {
    ShowException("Erro desconhecido.");
  }
}
