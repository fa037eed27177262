#include "grava_reg_win.h"

#include "registry.h"

namespace registry_config {

void GravaRegWin(const std::string& KeyPath, const std::string& ValueName,
                 const std::string& ValueData) {
  TRegistry registry;  // released, with its key closed, on every way out
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  // The result is not examined: with no key open, the write raises and says why.
  registry.OpenKey(KeyPath, true);
  registry.WriteString(ValueName, ValueData);
  registry.CloseKey();
}

}  // namespace registry_config
