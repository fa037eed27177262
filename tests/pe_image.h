#pragma once

#include <windows.h>

#include <map>
#include <set>
#include <string>

// A small reader of a PE file as it lies on disk: its headers and imports.
class PeImage {
 public:
  explicit PeImage(const std::string& path);  // raises std::runtime_error

  const IMAGE_FILE_HEADER& FileHeader() const { return nt_->FileHeader; }
  const IMAGE_OPTIONAL_HEADER32& OptionalHeader() const { return nt_->OptionalHeader; }
  // Imported functions by DLL, the DLL names in upper case; ordinals as "#N".
  const std::map<std::string, std::set<std::string>>& Imports() const { return imports_; }
  const std::string& Bytes() const { return bytes_; }

 private:
  const char* AtRva(DWORD rva) const;

  std::string bytes_;
  const IMAGE_NT_HEADERS32* nt_ = nullptr;
  std::map<std::string, std::set<std::string>> imports_;
};
