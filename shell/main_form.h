#pragma once

#include <string>

#include "controls.h"
#include "forms.h"

// The tool's only window: one line of instruction and two buttons.
class TForm1 : public TForm {
 public:
  TForm1();

  TLabel Label1;
  TButton Button1;  // "Desabilitar"
  TButton Button2;  // "Fechar"

  void Button2Click(TObject* Sender);
  void GravaRegWin(const std::string& KeyPath, const std::string& ValueName,
                   const std::string& ValueData);
  void Button1Click(TObject* Sender);
};

extern TForm1* Form1;
