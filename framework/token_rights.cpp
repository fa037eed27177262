#include "token_rights.h"

#include <cstddef>

#include "handles.h"

namespace {

// A SID of two sub-authorities, laid out as SID is (which declares one),
// with nothing to allocate or free.
struct TwoPartSid {
  BYTE revision, subAuthorityCount;
  SID_IDENTIFIER_AUTHORITY authority;
  DWORD subAuthority[2];
};
static_assert(offsetof(TwoPartSid, subAuthorityCount) == offsetof(SID, SubAuthorityCount));
static_assert(offsetof(TwoPartSid, authority) == offsetof(SID, IdentifierAuthority));
static_assert(offsetof(TwoPartSid, subAuthority) == offsetof(SID, SubAuthority));
static_assert(sizeof(TwoPartSid) == sizeof(SID) + sizeof(DWORD), "one sub-authority more than SID, no padding");

bool ThreadInAdministrators() noexcept {
  // BUILTIN\Administrators, S-1-5-32-544.
  TwoPartSid administrators = {SID_REVISION, 2, SECURITY_NT_AUTHORITY,
                               {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}};
  BOOL member = FALSE;
  return CheckTokenMembership(nullptr, &administrators, &member) && member;
}

}  // namespace

TokenRights TokenRightsOf(HANDLE token) noexcept {
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  if (!GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size))
    return {ThreadInAdministrators()};
  return {elevation.TokenIsElevated != 0};
}

TokenRights CurrentTokenRights() noexcept {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) raw = nullptr;  // then membership decides
  const UniqueHandleOrNull token(raw);
  return TokenRightsOf(token.get());
}
