#pragma once

#include <windows.h>

#include <vector>

#include "controls.h"
#include "graphics.h"
#include "handles.h"

// A form as designed: its window class, place and outer size on the screen
// in pixels at `pixelsPerInch`, caption, colour and font.
struct TFormDesign {
  const char* className;
  int left, top, width, height;
  const char* caption;
  TColor color;
  TFontDesign font;
  int pixelsPerInch;
};

// A top-level window built from its design and scaled to the screen's
// resolution, opening where the design puts it or, where the whole window
// would not show there, moved onto the screen. It owns its controls' places
// in the tab order and delivers their notifications; keys move and press as
// in a dialog box. While it is disabled (as a modal box it owns disables it)
// or hidden, it takes no command from its controls, however the command
// arrives.
class TForm : public TObject {
 public:
  explicit TForm(const TFormDesign& design);
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;
  ~TForm() override;

  HWND Handle() const noexcept { return window_.get(); }
  HFONT Font() const noexcept { return font_.get(); }
  // A design length in pixels on this screen.
  int Scale(int designLength) const noexcept;

  void Show();
  // Hides the form; closing the main form ends the application.
  void Close();

  // Widens the window so that its client area is at least `width` pixels
  // wide, placed as when it was made; a window wide enough stays as it is.
  void WidenClientTo(int width);

  // Controls register themselves while they live; returns the control's id.
  int AddControl(TControl& control);
  void RemoveControl(TControl& control) noexcept;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  TControl* ControlById(int id) const noexcept;
  HWND FocusedPushButton() const noexcept;
  HBRUSH Brush() const noexcept;
  void ApplyTabOrder();
  void FocusFirstControl();

  TFormDesign design_;
  int screenPpi_;
  UniqueFont font_;
  UniqueBrush ownBrush_;     // an RGB colour's brush; system colours' are Windows'
  std::vector<TControl*> controls_;  // owned by the derived form; index = id - kFirstControlId
  HWND focused_ = nullptr;   // the control that had the focus when the form was deactivated
  UniqueWindow window_;
};
