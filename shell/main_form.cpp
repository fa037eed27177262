#include "main_form.h"

#include "dialogs.h"
#include "grava_reg_win.h"
#include "main_form_design.h"

TForm1* Form1 = nullptr;

TForm1::TForm1()
    : TForm(kForm1Design),
      Label1(*this, kLabel1Design),
      Button1(*this, kButton1Design),
      Button2(*this, kButton2Design) {
  Button1.OnClick = TNotifyEvent(this, &TForm1::Button1Click);
  Button2.OnClick = TNotifyEvent(this, &TForm1::Button2Click);
}

void TForm1::Button2Click(TObject* /*Sender*/) { Close(); }

// The window class carries the registry writer as one of its operations;
// the writing itself is the registry configuration's.
void TForm1::GravaRegWin(const std::string& KeyPath, const std::string& ValueName,
                         const std::string& ValueData) {
  registry_config::GravaRegWin(KeyPath, ValueName, ValueData);
}

void TForm1::Button1Click(TObject* /*Sender*/) { registry_config::RunDisableProcedure(*this, *this); }

void TForm1::ShowMessage(const std::string& text) { ::ShowMessage(text); }
