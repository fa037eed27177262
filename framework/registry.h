#pragma once

#include <windows.h>

#include <string>

#include "exceptions.h"
#include "handles.h"

// The one error TRegistry raises. Its text says what failed, on which key
// and value, and Windows' own reason; ErrorCode() is the code Windows gave.
class ERegistryException : public Exception {
 public:
  ERegistryException(std::string message, LONG errorCode)
      : Exception(std::move(message)), errorCode_(errorCode) {}
  LONG ErrorCode() const noexcept { return errorCode_; }

 private:
  LONG errorCode_;
};

struct TokenRights;

// Windows' reason for a refused registry call, as a sentence, and for a
// refused access what will help: running as administrator where that could
// give the process more rights, else whoever protects the key.
std::string RegistryRefusalReason(LONG status, const TokenRights& rights);

// One key of the registry at a time, below a chosen root key.
class TRegistry {
 public:
  // Full access (KEY_ALL_ACCESS), root HKEY_CURRENT_USER, no key open.
  TRegistry() : TRegistry(KEY_ALL_ACCESS) {}
  explicit TRegistry(REGSAM access) : access_(access) {}
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;
  ~TRegistry() = default;  // closes the open key, if any

  // Key paths resolve under `root` from now on; closes the open key.
  void SetRootKey(HKEY root) noexcept;

  // Opens `key` (backslash-separated, relative to the root key) with this
  // object's access, first closing the key that was open. With `canCreate`
  // the key and every missing parent are created. Returns false when the key
  // can be neither opened nor created; then no key is open.
  bool OpenKey(const std::string& key, bool canCreate);

  // Sets value `name` of the open key to `value` as REG_SZ: the text and one
  // terminating zero byte. Raises ERegistryException when no key is open
  // (giving the reason the last OpenKey failed) or Windows refuses the write.
  void WriteString(const std::string& name, const std::string& value);

  // Closes the open key; harmless when none is open.
  void CloseKey() noexcept;

  HKEY CurrentKey() const noexcept { return current_.get(); }  // null when none is open
  const std::string& CurrentPath() const noexcept { return currentPath_; }

 private:
  std::string FullKeyName(const std::string& path) const;

  REGSAM access_;
  HKEY root_ = HKEY_CURRENT_USER;  // predefined key: never closed
  UniqueRegKey current_;
  std::string currentPath_;
  // Why the last OpenKey failed, so that a write which then finds no key
  // open can say why.
  std::string failedPath_;
  LONG failedStatus_ = ERROR_SUCCESS;
};
