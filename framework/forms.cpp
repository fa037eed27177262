#include "forms.h"

#include <algorithm>
#include <utility>

#include "application.h"
#include "system_error.h"

namespace {

// Ids 1 and 2 are IDOK and IDCANCEL, which keys send as commands: no
// control has them, so Enter with no default button and Escape do nothing.
constexpr int kFirstControlId = 100;

// Where a window's edge goes along one axis of the work area [low, high):
// where it was designed if the whole length fits there, else moved (never
// shrunk) to fit, and at the low edge where the length is larger than the
// work area, so that its start (the caption, the instruction) shows.
int Fit(int start, int length, LONG low, LONG high) {
  if (length >= high - low || start < low) return low;
  return start + length > high ? high - length : start;
}

// The window's place: the design's wherever the window fits the work area
// of the monitor it opens on, otherwise the nearest place that does.
POINT PlaceOnScreen(int left, int top, int width, int height) {
  const RECT wanted = {left, top, left + width, top + height};
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoA(MonitorFromRect(&wanted, MONITOR_DEFAULTTONEAREST), &monitor))
    return {left, top};
  const RECT& work = monitor.rcWork;
  return {Fit(left, width, work.left, work.right), Fit(top, height, work.top, work.bottom)};
}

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
    ThrowLastError({"Nao foi possivel registrar a classe de janela ", design.className});

  if ((design.color & kSystemColor) != kSystemColor)
    ownBrush_.reset(CreateSolidBrush(ColorToRGB(design.color)));

  LOGFONTA logFont = {};
  logFont.lfHeight = Scale(design.font.height);
  logFont.lfWeight = FW_NORMAL;
  logFont.lfCharSet = design.font.charset;
  lstrcpynA(logFont.lfFaceName, design.font.name, LF_FACESIZE);
  font_.reset(CreateFontIndirectA(&logFont));

  // The sizes grow with the screen's resolution; the design's position is
  // kept wherever the window then fits on the screen.
  const int width = Scale(design.width), height = Scale(design.height);
  const POINT place = PlaceOnScreen(design.left, design.top, width, height);
  HWND window = CreateWindowExA(0, design.className, design.caption, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                place.x, place.y, width, height, nullptr, nullptr, instance, this);
  if (!window) ThrowLastError({"Nao foi possivel criar a janela ", design.className});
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

void TForm::WidenClientTo(int width) {
  RECT client, outer;
  if (!GetClientRect(Handle(), &client) || client.right >= width || !GetWindowRect(Handle(), &outer)) return;
  const int outerWidth = outer.right - outer.left + width - client.right;
  const int outerHeight = outer.bottom - outer.top;
  const POINT place = PlaceOnScreen(design_.left, design_.top, outerWidth, outerHeight);
  SetWindowPos(Handle(), nullptr, place.x, place.y, outerWidth, outerHeight, SWP_NOZORDER | SWP_NOACTIVATE);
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

HWND TForm::FocusedPushButton() const noexcept {
  const HWND focus = GetFocus();
  if (!IsChild(Handle(), focus)) return nullptr;
  const LRESULT code = SendMessageA(focus, WM_GETDLGCODE, 0, 0);
  return code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON) ? focus : nullptr;
}

HBRUSH TForm::Brush() const noexcept {
  return ownBrush_ ? ownBrush_.get() : GetSysColorBrush(static_cast<int>(design_.color & 0xFFu));
}

// Windows' tab order is the order of the controls among their siblings:
// the tab stops go in order of (tab order, order made), each found after the
// one before, as a handful of controls needs no sort.
// (std::stable_sort, the sort that keeps the order made, cost about 4 KB.)
void TForm::ApplyTabOrder() {
  using Place = std::pair<int, size_t>;
  HWND after = HWND_TOP;
  for (Place last(kNoTabStop, 0);;) {  // before every tab stop
    const TControl* next = nullptr;
    Place nextPlace;
    for (size_t index = 0; index < controls_.size(); ++index) {
      const TControl* control = controls_[index];
      if (!control || control->TabOrder() == kNoTabStop) continue;
      const Place place(control->TabOrder(), index);
      if (place > last && (!next || place < nextPlace)) {
        next = control;
        nextPlace = place;
      }
    }
    if (!next) return;
    SetWindowPos(next->Handle(), after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = next->Handle();
    last = nextPlace;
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
  } catch (...) {
    Application->HandleException();
  }
  return 0;
}

LRESULT TForm::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // Not while a modal box of this form is open (it disables the form),
      // nor once the form is closed: a click posted then (BM_CLICK, or
      // BN_CLICKED as automation clients send it) is dropped, as a disabled
      // window drops input.
      if (IsWindowEnabled(window) && IsWindowVisible(window))
        if (TControl* control = ControlById(LOWORD(wParam))) control->Notify(HIWORD(wParam));
      return 0;
    case DM_GETDEFID: {
      // The dialog manager asks which button Enter presses: the focused push
      // button. With none, it sends IDOK, which presses nothing.
      const HWND button = FocusedPushButton();
      return button ? MAKELONG(GetDlgCtrlID(button), DC_HASDEFID) : 0;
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
