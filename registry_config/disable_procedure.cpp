#include "disable_procedure.h"

namespace registry_config {

namespace {

constexpr char kDarumaKeyPath[] = "SOFTWARE\\DARUMA\\ECF";
constexpr char kConfirmationText[] = "Ok, procedimento realizado!";

}  // namespace

void RunDisableProcedure(WindowServices& window, ValueWriter& writer) {
  writer.GravaRegWin(kDarumaKeyPath, "ControlePorta", "2");
  writer.GravaRegWin(kDarumaKeyPath, "ThreadNoStartup", "0");
  window.ShowMessage(kConfirmationText);
  window.Close();
}

}  // namespace registry_config
