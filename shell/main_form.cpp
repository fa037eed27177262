#include "main_form.h"

#include "dialogs.h"
#include "disable_procedure.h"
#include "grava_reg_win.h"
#include "main_form_design.h"

TForm1* Form1 = nullptr;

namespace {

// The two services of its window that the disable procedure uses.
class FormServices : public registry_config::WindowServices {
 public:
  explicit FormServices(TForm& form) : form_(form) {}
  void ShowMessage(const std::string& text) override { ::ShowMessage(text); }
  void Close() override { form_.Close(); }

 private:
  TForm& form_;  // borrowed
};

}  // namespace

TForm1::TForm1()
    : TForm(kForm1Design),
      Label1(*this, kLabel1Design),
      Button1(*this, kButton1Design),
      Button2(*this, kButton2Design) {
  Button1.OnClick = [this](TObject* Sender) { Button1Click(Sender); };
  Button2.OnClick = [this](TObject* Sender) { Button2Click(Sender); };
}

void TForm1::Button2Click(TObject* /*Sender*/) { Close(); }

void TForm1::GravaRegWin(const std::string& KeyPath, const std::string& ValueName,
                         const std::string& ValueData) {
  registry_config::GravaRegWin(KeyPath, ValueName, ValueData);
}

void TForm1::Button1Click(TObject* /*Sender*/) {
  FormServices window(*this);
  registry_config::RunDisableProcedure(
      window, [this](const std::string& KeyPath, const std::string& ValueName,
                     const std::string& ValueData) { GravaRegWin(KeyPath, ValueName, ValueData); });
}
