#pragma once

#include <string>

namespace registry_config {

// What the disable procedure needs of the window that runs it.
class WindowServices {
 public:
  // Shows `text` in a modal box with one OK button; returns when dismissed.
  virtual void ShowMessage(const std::string& text) = 0;
  // Closes the window.
  virtual void Close() = 0;

 protected:
  ~WindowServices() = default;
};

// Writes one string value: GravaRegWin, or a stand-in.
class ValueWriter {
 public:
  virtual void GravaRegWin(const std::string& KeyPath, const std::string& ValueName,
                           const std::string& ValueData) = 0;

 protected:
  ~ValueWriter() = default;
};

// Switches the driver framework off: ControlePorta = "2", then
// ThreadNoStartup = "0", then the confirmation, then closes the window. Each
// step runs only after the one before returned; the first error passes on
// unchanged and skips the rest. Both are borrowed for the call.
void RunDisableProcedure(WindowServices& window, ValueWriter& writer);

}  // namespace registry_config
