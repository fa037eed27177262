/* The floor of the benchmark: the least a program can do to show the
 * tool's window and do its work. Plain C and Win32, no C++ runtime: one
 * window with the same caption, icon, font, size and three controls, and a
 * message loop. "Desabilitar" takes the tool's road: for each value its key
 * created or opened, the value set as REG_SZ and the key closed, then the same
 * confirmation box owned by the window, then the window closes. "Fechar" and
 * the close box end it. */
#include <windows.h>
#include <commctrl.h>

enum { kDesabilitar = 100, kFechar = 101 };

static void SetValue(const char* name, const char* data) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\DARUMA\\ECF", 0, NULL, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, NULL, &key, NULL) != ERROR_SUCCESS)
    return;
  RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)data, (DWORD)lstrlenA(data) + 1);
  RegCloseKey(key);
}

static LRESULT CALLBACK FloorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kDesabilitar && HIWORD(wParam) == BN_CLICKED) {
        SetValue("ControlePorta", "2");
        SetValue("ThreadNoStartup", "0");
        MessageBoxA(window, "Ok, procedimento realizado!", "DesabilitarDaruma", MB_OK);
        DestroyWindow(window);
      } else if (LOWORD(wParam) == kFechar && HIWORD(wParam) == BN_CLICKED) {
        DestroyWindow(window);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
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
                               MulDiv(25, ppi, 96), window, (HMENU)kDesabilitar, instance, NULL),
               WM_SETFONT, (WPARAM)font, FALSE);
  SendMessageA(CreateWindowExA(0, "BUTTON", "Fechar", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                               MulDiv(104, ppi, 96), MulDiv(64, ppi, 96), MulDiv(75, ppi, 96),
                               MulDiv(25, ppi, 96), window, (HMENU)kFechar, instance, NULL),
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
