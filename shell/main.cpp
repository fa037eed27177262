#include <windows.h>

#include <exception>

#include "application.h"
#include "dll_search.h"
#include "main_form.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // First of all: the tool is run with administrator rights from download
  // folders, where a planted DLL must not be loaded.
  RestrictDllSearchToSystem();
  try {
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
  } catch (const std::exception& error) {
    Application->ShowException(error.what());
  }
  return 0;
}
