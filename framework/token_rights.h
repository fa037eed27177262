#pragma once

#include <optional>

// What the process's own access token says about its rights; each answer is
// empty where Windows could not give it.
struct TokenRights {
  // Vista and later: whether the process runs elevated ("as administrator").
  // XP has no elevation: its query fails.
  std::optional<bool> elevated;
  // Whether the token holds the Administrators group, enabled. A process
  // that Windows Vista or later runs unelevated holds it for deny only.
  std::optional<bool> administrator;

  // Whether starting the program "as administrator" could give it more
  // rights than it has. Where nothing could be learnt, it may.
  bool ElevationCouldHelp() const noexcept { return !elevated.value_or(administrator.value_or(false)); }
};

// The current process's rights.
TokenRights CurrentTokenRights() noexcept;
