#include "dialogs.h"

#include "application.h"

void ShowMessage(const std::string& Msg) {
  MessageBoxA(Application->ActiveFormHandle(), Msg.c_str(), Application->Title().c_str(), MB_OK);
}
