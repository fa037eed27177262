#include "registry.h"

#include "system_error.h"

namespace {

const char* RootKeyName(HKEY root) {
  if (root == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  if (root == HKEY_USERS) return "HKEY_USERS";
  if (root == HKEY_CURRENT_CONFIG) return "HKEY_CURRENT_CONFIG";
  return "(chave raiz desconhecida)";
}

// Windows' reason, with a hint where the user can act on it.
std::string Reason(LONG status) {
  std::string reason = SystemErrorText(static_cast<DWORD>(status));
  if (status == ERROR_ACCESS_DENIED) reason += ". Execute o programa como administrador.";
  return reason;
}

std::string WriteFailure(const std::string& name) {
  return "Falha ao gravar o valor \"" + name + "\"";
}

}  // namespace

void TRegistry::SetRootKey(HKEY root) noexcept {
  CloseKey();
  root_ = root;
  failedPath_.clear();
  failedStatus_ = ERROR_SUCCESS;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  CloseKey();
  const std::string path = !key.empty() && key.front() == '\\' ? key.substr(1) : key;

  HKEY opened = nullptr;
  const LONG status =
      canCreate ? RegCreateKeyExA(root_, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  access_, nullptr, &opened, nullptr)
                : RegOpenKeyExA(root_, path.c_str(), 0, access_, &opened);
  if (status != ERROR_SUCCESS) {
    failedPath_ = path;
    failedStatus_ = status;
    return false;
  }
  current_.reset(opened);
  currentPath_ = path;
  failedPath_.clear();
  failedStatus_ = ERROR_SUCCESS;
  return true;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  if (!current_) {
    if (failedStatus_ != ERROR_SUCCESS)
      throw ERegistryException(WriteFailure(name) + " em " + FullKeyName(failedPath_) +
                                   ": a chave nao pode ser aberta nem criada. " +
                                   Reason(failedStatus_),
                               failedStatus_);
    throw ERegistryException(WriteFailure(name) + ": nenhuma chave do registro esta aberta.",
                             ERROR_INVALID_HANDLE);
  }
  const LONG status =
      RegSetValueExA(current_.get(), name.c_str(), 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1));  // bytes, with the terminating zero
  if (status != ERROR_SUCCESS)
    throw ERegistryException(
        WriteFailure(name) + " em " + FullKeyName(currentPath_) + ": " + Reason(status), status);
}

void TRegistry::CloseKey() noexcept {
  current_.reset();
  currentPath_.clear();
}

std::string TRegistry::FullKeyName(const std::string& path) const {
  std::string name = RootKeyName(root_);
  if (!path.empty()) name += "\\" + path;
  return name;
}
