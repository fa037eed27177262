#include "controls.h"

#include "forms.h"
#include "system_error.h"

TControl::TControl(TForm& parent, const TControlDesign& design, const char* windowClass, DWORD style)
    : parent_(parent), tabOrder_(design.tabOrder) {
  const int id = parent.AddControl(*this);
  window_.reset(CreateWindowExA(0, windowClass, design.caption,
                                WS_CHILD | WS_VISIBLE | style | (tabOrder_ == kNoTabStop ? 0 : WS_TABSTOP),
                                parent.Scale(design.left), parent.Scale(design.top),
                                parent.Scale(design.width), parent.Scale(design.height),
                                parent.Handle(), reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                                GetModuleHandleA(nullptr), nullptr));
  if (!window_) {
    parent.RemoveControl(*this);  // calls no Win32 function: the last error is still CreateWindowExA's
    ThrowLastError({"Nao foi possivel criar o controle ", design.name});
  }
  SendMessageA(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(parent.Font()), FALSE);
}

TControl::~TControl() { parent_.RemoveControl(*this); }

TLabel::TLabel(TForm& parent, const TControlDesign& design)
    : TControl(parent, design, "STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX) {
  RECT text = {0, 0, 0, 0};
  {
    const WindowDC dc(Handle());
    const SelectedObject font(dc.get(), parent.Font());
    DrawTextA(dc.get(), design.caption, -1, &text, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  }
  const int width = text.right - text.left;
  SetWindowPos(Handle(), nullptr, 0, 0, width, text.bottom - text.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Where a wider font stands in for the design's, the whole text still
  // shows, with the design's left margin on its right too.
  const int margin = parent.Scale(design.left);
  parent.WidenClientTo(margin + width + margin);
}

TButton::TButton(TForm& parent, const TControlDesign& design)
    : TControl(parent, design, "BUTTON", BS_PUSHBUTTON) {}

void TButton::Notify(WORD code) {
  if (code == BN_CLICKED) Click();
}

void TButton::Click() {
  if (OnClick) OnClick(this);
}
