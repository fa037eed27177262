#include "disable_procedure.h"

namespace registry_config {

const char* const kDarumaKeyPath = "SOFTWARE\\DARUMA\\ECF";
const char* const kConfirmationText = "Ok, procedimento realizado!";

void RunDisableProcedure(WindowServices& window, const ValueWriter& write) {
  write(kDarumaKeyPath, "ControlePorta", "2");
  write(kDarumaKeyPath, "ThreadNoStartup", "0");
  window.ShowMessage(kConfirmationText);
  window.Close();
}

}  // namespace registry_config
