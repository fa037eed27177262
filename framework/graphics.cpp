#include "graphics.h"

#include "handles.h"

int ScreenPixelsPerInch() {
  const WindowDC screen(nullptr);
  const int ppi = screen.get() ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
  return ppi > 0 ? ppi : 96;
}
