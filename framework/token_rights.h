#pragma once

#include <windows.h>

// What an access token says of the rights it gives, as far as a refused
// access needs to know.
struct TokenRights {
  // Whether the token already gives an administrator's rights: elevated, on
  // Vista and later; on XP, which has no elevation, a member of
  // Administrators. False where Windows could not tell.
  bool administrator;

  // Whether starting the program "as administrator" could give it more
  // rights than it has.
  bool ElevationCouldHelp() const noexcept { return !administrator; }
};

// The rights of `token`, a token opened with TOKEN_QUERY: elevated or not,
// as the token says. Where Windows cannot say (XP knows no elevation, and a
// token opened without TOKEN_QUERY answers no query), membership of
// Administrators decides, as CheckTokenMembership sees the calling thread:
// its impersonation token, else the process's.
TokenRights TokenRightsOf(HANDLE token) noexcept;

// The current process's rights.
TokenRights CurrentTokenRights() noexcept;
