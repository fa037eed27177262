/* The floor of the benchmark: the least a program can do to show the
 * tool's window. Plain C and Win32, no C++ runtime: one window with the same
 * caption, icon, font, size and three controls, and a message loop. Clicks do
 * nothing; closing the window ends it. */
#include <windows.h>
#include <commctrl.h>

static LRESULT CALLBACK FloorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  WNDCLASSEXA windowClass = {0};
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
  HDC screen = GetDC(NULL);
  int ppi = GetDeviceCaps(screen, LOGPIXELSY);
  HFONT font;
  HWND window, label;
  RECT text = {0, 0, 0, 0};
  MSG message;
  const char* instruction =
      "1 - No registro do Windows na pasta DARUMA>>ECF: altere ControlePorta para 2 e ThreadNoStartup pra 0 ";
  (void)previous;
  (void)commandLine;

  InitCommonControlsEx(&controls);
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = FloorProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, "MAINICON");
  windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
  windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = "FloorWindow";
  RegisterClassExA(&windowClass);

  font = CreateFontA(MulDiv(-11, ppi, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "MS Sans Serif");
  window = CreateWindowExA(0, "FloorWindow", "Torvia - Desabilitar DarumaFramework no registro do windows:",
                           WS_OVERLAPPEDWINDOW, 192, 103, MulDiv(592, ppi, 96), MulDiv(138, ppi, 96), NULL,
                           NULL, instance, NULL);
  label = CreateWindowExA(0, "STATIC", instruction, WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX,
                          MulDiv(16, ppi, 96), MulDiv(24, ppi, 96), 0, 0, window, NULL, instance, NULL);
  SendMessageA(label, WM_SETFONT, (WPARAM)font, FALSE);
  SelectObject(screen, font);
  DrawTextA(screen, instruction, -1, &text, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  ReleaseDC(NULL, screen);
  SetWindowPos(label, NULL, 0, 0, text.right, text.bottom, SWP_NOMOVE | SWP_NOZORDER);
  SendMessageA(CreateWindowExA(0, "BUTTON", "Desabilitar", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                               MulDiv(16, ppi, 96), MulDiv(64, ppi, 96), MulDiv(75, ppi, 96),
                               MulDiv(25, ppi, 96), window, (HMENU)100, instance, NULL),
               WM_SETFONT, (WPARAM)font, FALSE);
  SendMessageA(CreateWindowExA(0, "BUTTON", "Fechar", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                               MulDiv(104, ppi, 96), MulDiv(64, ppi, 96), MulDiv(75, ppi, 96),
                               MulDiv(25, ppi, 96), window, (HMENU)101, instance, NULL),
               WM_SETFONT, (WPARAM)font, FALSE);
  ShowWindow(window, show);
  UpdateWindow(window);
  while (GetMessageA(&message, NULL, 0, 0) > 0) {
    if (IsDialogMessageA(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  DeleteObject(font);
  return 0;
}
