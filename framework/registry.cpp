#include "registry.h"

#include "kernel32_function.h"
#include "system_error.h"
#include "text.h"
#include "token_rights.h"

namespace {

// Whether this 32-bit process runs on 64-bit Windows, which keeps the
// HKEY_LOCAL_MACHINE\SOFTWARE of 32-bit programs apart, under
// SOFTWARE\WOW6432Node. IsWow64Process is looked up: XP before SP2 lacks it.
bool RunsOnWow64() noexcept {
  const auto isWow64Process = Kernel32Function<BOOL(WINAPI*)(HANDLE, PBOOL)>("IsWow64Process");
  BOOL wow64 = FALSE;
  return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// Whether `path` is HKEY_LOCAL_MACHINE's SOFTWARE or a key below it.
bool IsUnderSoftware(const std::string& path) {
  constexpr char kSoftware[] = "SOFTWARE";
  constexpr std::string::size_type length = sizeof kSoftware - 1;
  return (path.size() == length || (path.size() > length && path[length] == '\\')) &&
         CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path.c_str(), static_cast<int>(length), kSoftware,
                        static_cast<int>(length)) == CSTR_EQUAL;
}

const char* RootKeyName(HKEY root) {
  if (root == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  if (root == HKEY_USERS) return "HKEY_USERS";
  if (root == HKEY_CURRENT_CONFIG) return "HKEY_CURRENT_CONFIG";
  return "(chave raiz desconhecida)";
}

std::string Reason(LONG status) {
  return RegistryRefusalReason(status, status == ERROR_ACCESS_DENIED ? CurrentTokenRights() : TokenRights{});
}

constexpr char kWriteFailure[] = "Falha ao gravar o valor \"";

}  // namespace

std::string RegistryRefusalReason(LONG status, const TokenRights& rights) {
  std::string_view hint;
  if (status == ERROR_ACCESS_DENIED)
    hint = rights.ElevationCouldHelp()
               ? " Execute o programa como administrador."
               : " O programa ja roda como administrador, mas nao tem permissao para alterar a chave: um "
                 "programa de seguranca ou uma politica do Windows a protege. Chame quem administra este "
                 "computador.";
  return Join({SystemErrorText(static_cast<DWORD>(status)), ".", hint});
}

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
      throw ERegistryException(Join({kWriteFailure, name, "\" em ", FullKeyName(failedPath_),
                                     ": a chave nao pode ser aberta nem criada. ", Reason(failedStatus_)}),
                               failedStatus_);
    throw ERegistryException(Join({kWriteFailure, name, "\": nenhuma chave do registro foi aberta."}),
                             ERROR_INVALID_HANDLE);
  }
  const LONG status =
      RegSetValueExA(current_.get(), name.c_str(), 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1));  // bytes, with the terminating zero
  if (status != ERROR_SUCCESS)
    throw ERegistryException(
        Join({kWriteFailure, name, "\" em ", FullKeyName(currentPath_), ": ", Reason(status)}), status);
}

void TRegistry::CloseKey() noexcept {
  current_.reset();
  currentPath_.clear();
}

// The key as a technician finds it in regedit: where Windows redirects this
// object's key to the 32-bit view, the name says so.
std::string TRegistry::FullKeyName(const std::string& path) const {
  const std::string_view root = RootKeyName(root_);
  if (path.empty()) return std::string(root);
  if (root_ == HKEY_LOCAL_MACHINE && !(access_ & KEY_WOW64_64KEY) && IsUnderSoftware(path) && RunsOnWow64()) {
    const std::string_view software(path.data(), sizeof "SOFTWARE" - 1);  // as the path spells it
    return Join({root, "\\", software, "\\WOW6432Node", std::string_view(path).substr(software.size())});
  }
  return Join({root, "\\", path});
}
