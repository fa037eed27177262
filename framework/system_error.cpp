#include "system_error.h"

#include <memory>

#include "decimal.h"
#include "exceptions.h"
#include "text.h"

namespace {

struct LocalFreer {
  void operator()(char* p) const noexcept { LocalFree(p); }
};

}  // namespace

std::string SystemErrorText(DWORD code) {
  char* raw = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&raw), 0, nullptr);
  const std::unique_ptr<char, LocalFreer> owner(raw);

  std::string_view text = length != 0 ? std::string_view(raw, length) : std::string_view("Erro desconhecido");
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
    text.remove_suffix(1);
  // The code closes the sentence: "Acesso negado (codigo 5)", not "Acesso negado. (codigo 5)".
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  char digits[10];
  return Join({text, " (codigo ", Decimal(code, digits), ")"});
}

void ThrowLastError(std::initializer_list<std::string_view> what) {
  const DWORD code = GetLastError();
  throw Exception(Join({Join(what), ": ", SystemErrorText(code), "."}));
}
