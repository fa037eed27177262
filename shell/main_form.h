#pragma once

#include <string>

#include "controls.h"
#include "disable_procedure.h"
#include "forms.h"

// The tool's only window: one line of instruction and two buttons. It
// supplies the disable procedure with the two window services it needs and
// with the registry writer it carries.
class TForm1 : public TForm, public registry_config::WindowServices, public registry_config::ValueWriter {
 public:
  TForm1();

  TLabel Label1;
  TButton Button1;  // "Desabilitar"
  TButton Button2;  // "Fechar"

  void Button2Click(TObject* Sender);
  void GravaRegWin(const std::string& KeyPath, const std::string& ValueName,
                   const std::string& ValueData) override;
  void Button1Click(TObject* Sender);

  // The window services: the framework's ShowMessage, and the form's Close.
  void ShowMessage(const std::string& text) override;
  void Close() override { TForm::Close(); }
};

extern TForm1* Form1;
