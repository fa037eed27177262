#include "forms.h"

#include <algorithm>

#include "application.h"
#include "system_error.h"

namespace {

// Ids 1 and 2 are IDOK and IDCANCEL, which keys send as commands.
constexpr int kFirstControlId = 100;

}  // namespace

TForm::TForm(const TFormDesign& design) : design_(design), screenPpi_(ScreenPixelsPerInch()) {
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, "MAINICON");
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = design.className;
  if (!RegisterClassExA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    ThrowSystemError(std::string("Nao foi possivel registrar a classe de janela ") + design.className);

  if ((design.color & kSystemColor) != kSystemColor)
    ownBrush_.reset(CreateSolidBrush(ColorToRGB(design.color)));

  LOGFONTA logFont = {};
  logFont.lfHeight = Scale(design.font.height);
  logFont.lfWeight = FW_NORMAL;
  logFont.lfCharSet = design.font.charset;
  lstrcpynA(logFont.lfFaceName, design.font.name, LF_FACESIZE);
  font_.reset(CreateFontIndirectA(&logFont));

  // The design's position is kept; its sizes grow with the screen's resolution.
  HWND window = CreateWindowExA(0, design.className, design.caption,
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, design.left, design.top,
                                Scale(design.width), Scale(design.height), nullptr, nullptr,
                                instance, this);
  if (!window) ThrowSystemError(std::string("Nao foi possivel criar a janela ") + design.className);
  window_.reset(window);
}

TForm::~TForm() = default;

int TForm::Scale(int designLength) const noexcept {
  return ScaleLength(designLength, screenPpi_, design_.pixelsPerInch);
}

void TForm::Show() {
  ApplyTabOrder();
  ShowWindow(Handle(), SW_SHOWDEFAULT);
  UpdateWindow(Handle());
  if (!IsChild(Handle(), GetFocus())) FocusFirstControl();
}

void TForm::Close() {
  ShowWindow(Handle(), SW_HIDE);
  if (Application->MainForm() == this) Application->Terminate();
}

int TForm::AddControl(TControl& control) {
  controls_.push_back(&control);
  return kFirstControlId + static_cast<int>(controls_.size()) - 1;
}

void TForm::RemoveControl(TControl& control) noexcept {
  // The slot stays, so that the other controls keep their ids.
  std::replace(controls_.begin(), controls_.end(), &control, static_cast<TControl*>(nullptr));
  if (focused_ == control.Handle()) focused_ = nullptr;
}

TControl* TForm::ControlById(int id) const noexcept {
  const int index = id - kFirstControlId;
  return index >= 0 && index < static_cast<int>(controls_.size()) ? controls_[index] : nullptr;
}

TButton* TForm::FocusedButton() const noexcept {
  const HWND focus = GetFocus();
  for (TControl* control : controls_)
    if (control && control->Handle() == focus) return dynamic_cast<TButton*>(control);
  return nullptr;
}

HBRUSH TForm::Brush() const noexcept {
  return ownBrush_ ? ownBrush_.get() : GetSysColorBrush(static_cast<int>(design_.color & 0xFFu));
}

// Windows' tab order is the order of the controls among their siblings.
void TForm::ApplyTabOrder() {
  std::vector<TControl*> stops;
  for (TControl* control : controls_)
    if (control && control->TabOrder() != kNoTabStop) stops.push_back(control);
  std::stable_sort(stops.begin(), stops.end(),
                   [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
  HWND after = HWND_TOP;
  for (TControl* control : stops) {
    SetWindowPos(control->Handle(), after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = control->Handle();
  }
}

void TForm::FocusFirstControl() {
  TControl* first = nullptr;
  for (TControl* control : controls_)
    if (control && control->TabOrder() != kNoTabStop && IsWindowEnabled(control->Handle()) &&
        (!first || control->TabOrder() < first->TabOrder()))
      first = control;
  if (first) SetFocus(first->Handle());
}

LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) SetWindowLongPtrA(window, GWLP_USERDATA, 0);
  if (!form) return DefWindowProcA(window, message, wParam, lParam);

  // No exception leaves through Windows: the application reports it and
  // the message loop goes on.
  try {
    return form->HandleMessage(window, message, wParam, lParam);
  } catch (const std::exception& error) {
    Application->ShowException(error.what());
  } catch (...) {
    Application->ShowException("Erro desconhecido.");
  }
  return 0;
}

LRESULT TForm::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == IDOK) {  // Enter with no default button: press the focused one
        if (TButton* button = FocusedButton()) button->Click();
      } else if (id != IDCANCEL) {  // Escape does nothing
        if (TControl* control = ControlById(id)) control->Notify(HIWORD(wParam));
      }
      return 0;
    }
    case DM_GETDEFID: {  // Enter presses the focused button
      const TButton* button = FocusedButton();
      return button ? MAKELONG(GetDlgCtrlID(button->Handle()), DC_HASDEFID) : 0;
    }
    case WM_CLOSE:
      Close();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (IsChild(window, focus)) focused_ = focus;
      } else if (focused_ && IsWindow(focused_)) {
        SetFocus(focused_);
      } else {
        FocusFirstControl();
      }
      return 0;
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(window, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, Brush());
      return 1;
    }
    case WM_CTLCOLORSTATIC: {
      const HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, ColorToRGB(design_.font.color));
      SetBkColor(dc, ColorToRGB(design_.color));
      return reinterpret_cast<LRESULT>(Brush());
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}
