#pragma once

#include <windows.h>

#include <optional>
#include <ostream>
#include <string>

// Direct access to the real registry for the tests, beside the code under
// test, so that what it wrote is read back the way Windows stores it.
namespace test_registry {

struct StoredValue {
  DWORD type;
  std::string bytes;  // exactly the bytes stored, terminators included
  bool operator==(const StoredValue& other) const {
    return type == other.type && bytes == other.bytes;
  }
};
// How GoogleTest shows one in a failure: the type's name and the bytes,
// e.g. REG_SZ "2\0".
void PrintTo(const StoredValue& value, std::ostream* out);
// A REG_SZ value as Windows stores it: the text and one terminating zero.
inline StoredValue Sz(const std::string& text) { return StoredValue{REG_SZ, text + '\0'}; }

// `view` is 0 (the caller's own view), KEY_WOW64_32KEY or KEY_WOW64_64KEY.
std::optional<StoredValue> Read(const std::string& path, const std::string& name, REGSAM view = 0);
bool KeyExists(const std::string& path, REGSAM view = 0);
void Write(const std::string& path, const std::string& name, const StoredValue& value);
void DeleteTree(const std::string& path, REGSAM view = 0);
// What HKLM\SOFTWARE\DARUMA\ECF holds (in this 32-bit process's view):
// the two values the tool writes, and how many values there are in all.
struct DarumaKey {
  std::optional<StoredValue> controlePorta, threadNoStartup;
  DWORD valueCount;
  bool operator==(const DarumaKey& other) const {
    return controlePorta == other.controlePorta && threadNoStartup == other.threadNoStartup &&
           valueCount == other.valueCount;
  }
};
void PrintTo(const DarumaKey& key, std::ostream* out);
DarumaKey ReadDarumaKey();

// Runs a command line to its end (two minutes at most); its exit code.
DWORD RunToEnd(std::string commandLine);

// Creates `path` as a volatile key: Windows then refuses to create a
// non-volatile key below it (ERROR_CHILD_MUST_BE_VOLATILE).
void CreateVolatile(const std::string& path);
// Whether this 32-bit test runs on 64-bit Windows (WOW64).
bool OnWow64();
// Where 64-bit regedit shows `path` (under SOFTWARE, as this 32-bit process
// names it) of HKEY_LOCAL_MACHINE: below SOFTWARE\WOW6432Node on 64-bit
// Windows, as it is on 32-bit Windows.
std::string RegeditName(const std::string& path);
// A key of HKEY_LOCAL_MACHINE that the current test owns, deleted in both
// views when made.
std::string FreshTestKey();

}  // namespace test_registry
