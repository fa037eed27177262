#pragma once

#include <string>

namespace registry_config {

// Sets string value `ValueName` of key `KeyPath` under HKEY_LOCAL_MACHINE to
// `ValueData` (REG_SZ), creating the key and its missing parents. Uses a
// registry object of its own, closed and released before it returns or the
// registry's error passes on. Returns only once the value is set.
void GravaRegWin(const std::string& KeyPath, const std::string& ValueName,
                 const std::string& ValueData);

}  // namespace registry_config
