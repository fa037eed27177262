// Windows' own check of the release's signature: WinVerifyTrust, as
// Explorer's "Assinaturas Digitais" tab and SmartScreen ask it. The files
// and the test CA come from the release tests (tests/release/test_windows.py), which
// runs this program under Wine: SIGNATURE_TEST_DIR holds ca.pem, tsa-ca.pem,
// signed.exe, unsigned.exe and tampered.exe (the signed one with one byte
// changed).
//
// Under Wine this proves integrity only, not trust: Wine 8's WinVerifyTrust
// checks the file's hash against its signature, not the chain. It returns 0
// for a signer without the code-signing use, a chain without its
// intermediate, a certificate not yet valid, and in a prefix that trusts no
// root at all. The release test checks trust with osslsigncode verify, and
// scripts/release does before anything ships; real Windows is checked by
// hand (docs/windows-checklist.md).
#include <windows.h>
#include <wincrypt.h>
#include <softpub.h>
#include <wintrust.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// A file of the test's folder, as Wine's Windows programs name it (drive Z: is /).
std::wstring TestFile(const char* name) {
  const char* dir = std::getenv("SIGNATURE_TEST_DIR");
  std::string path = std::string("Z:") + (dir ? dir : "") + "/" + name;
  for (char& c : path)
    if (c == '/') c = '\\';
  return std::wstring(path.begin(), path.end());
}

std::string ReadTestFile(const char* name) {
  const std::wstring path = TestFile(name);
  std::ifstream in(std::string(path.begin(), path.end()), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Trusts a test CA as a root of this (the tests' private) Windows.
void TrustRoot(const char* pemFile) {
  const std::string pem = ReadTestFile(pemFile);
  ASSERT_FALSE(pem.empty()) << pemFile;
  DWORD size = 0;
  ASSERT_TRUE(CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr));
  std::string der(size, '\0');
  ASSERT_TRUE(CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(&der[0]),
                                   &size, nullptr, nullptr));
  const HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root");
  ASSERT_TRUE(root) << GetLastError();
  EXPECT_TRUE(CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                               size, CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
      << GetLastError();
  CertCloseStore(root, 0);
}

LONG VerifyTrust(const std::wstring& path) {
  WINTRUST_FILE_INFO file = {};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return result;
}

TEST(WinVerifyTrust, TrustsTheSignedToolAndNothingElse) {
  TrustRoot("ca.pem");
  TrustRoot("tsa-ca.pem");
  struct Case {
    const char* file;
    LONG expected;
  };
  const Case cases[] = {
      {"signed.exe", ERROR_SUCCESS},
      {"unsigned.exe", static_cast<LONG>(TRUST_E_NOSIGNATURE)},
      {"tampered.exe", static_cast<LONG>(TRUST_E_BAD_DIGEST)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(static_cast<unsigned long>(VerifyTrust(TestFile(c.file))), static_cast<unsigned long>(c.expected));
  }
}

}  // namespace
