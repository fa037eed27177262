#include "system_error.h"

#include <charconv>
#include <memory>

#include "exceptions.h"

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

  std::string text = length != 0 ? std::string(raw, length) : std::string("Erro desconhecido");
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  char number[16];
  const std::to_chars_result end = std::to_chars(number, number + sizeof number, code);
  return text + " (codigo " + std::string(number, end.ptr) + ")";
}

void ThrowSystemError(const std::string& what, DWORD code) {
  throw Exception(what + ": " + SystemErrorText(code));
}
