#include "token_rights.h"

#include <windows.h>

#include "handles.h"

namespace {

std::optional<bool> IsElevated() noexcept {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::nullopt;
  const UniqueHandleOrNull token(raw);
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  // XP knows no TokenElevation: the query fails there.
  if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) return std::nullopt;
  return elevation.TokenIsElevated != 0;
}

std::optional<bool> IsAdministrator() noexcept {
  // BUILTIN\Administrators, S-1-5-32-544: a SID with two sub-authorities,
  // laid out as SID is, with nothing to allocate or free.
  struct {
    BYTE revision, subAuthorityCount;
    SID_IDENTIFIER_AUTHORITY authority;
    DWORD subAuthority[2];
  } administrators = {SID_REVISION, 2, SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}};
  BOOL member = FALSE;
  if (!CheckTokenMembership(nullptr, &administrators, &member)) return std::nullopt;
  return member != FALSE;
}

}  // namespace

TokenRights CurrentTokenRights() noexcept {
  TokenRights rights;
  rights.elevated = IsElevated();
  if (!rights.elevated) rights.administrator = IsAdministrator();
  return rights;
}
