#pragma once

#include <windows.h>

// A colour: an RGB value, or one of Windows' system colours (the system
// colour index with the top byte set), as the form designer stores them.
using TColor = DWORD;
constexpr TColor kSystemColor = 0xFF000000u;
constexpr TColor clBtnFace = kSystemColor | COLOR_BTNFACE;
constexpr TColor clWindowText = kSystemColor | COLOR_WINDOWTEXT;

inline COLORREF ColorToRGB(TColor color) {
  return (color & kSystemColor) == kSystemColor ? GetSysColor(static_cast<int>(color & 0xFFu))
                                                : static_cast<COLORREF>(color);
}

// A font as designed: face name, height in pixels at the design resolution
// (negative: the character height, as LOGFONT takes it), colour and
// character set.
struct TFontDesign {
  const char* name;
  int height;
  TColor color;
  BYTE charset;
};

// The screen's pixels per inch, and a design length scaled to it.
int ScreenPixelsPerInch();
inline int ScaleLength(int length, int screenPpi, int designPpi) {
  return MulDiv(length, screenPpi, designPpi);
}
