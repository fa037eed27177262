#include <windows.h>

#include "application.h"
#include "dll_search.h"
#include "main_form.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // First of all: the tool is run with administrator rights from download
  // folders, where a planted DLL must not be loaded.
  LimitDllSearch();
  // Every error reaches the default error report: those of the handlers
  // where Windows calls the form, and those of start-up here.
  try {
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
  } catch (...) {
    Application->HandleException();
  }
  return 0;
}
