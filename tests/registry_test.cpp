// TRegistry against the real registry.
#include "registry.h"

#include <gtest/gtest.h>

#include "system_error.h"
#include "case_name.h"
#include "registry_error.h"
#include "test_registry.h"
#include "token_rights.h"

namespace {

using test_registry::StoredValue;

class TRegistryTest : public testing::Test {
 protected:
  void SetUp() override { key_ = test_registry::FreshTestKey(); }
  void TearDown() override { test_registry::DeleteTree(key_); }
  std::string key_;
};

TEST_F(TRegistryTest, FreshObjectHasNoKeyOpenAndRefusesToWrite) {
  TRegistry registry;
  EXPECT_EQ(registry.CurrentKey(), nullptr);
  registry.CloseKey();  // harmless with nothing open, also twice
  registry.CloseKey();
  const auto error = RegistryErrorOf([&] { registry.WriteString("ControlePorta", "2"); });
  ASSERT_TRUE(error) << "a write with no key open must raise";
  EXPECT_EQ(error->ErrorCode(), ERROR_INVALID_HANDLE);
  EXPECT_STREQ(error->what(), "Falha ao gravar o valor \"ControlePorta\": nenhuma chave do registro esta aberta.");
}

TEST_F(TRegistryTest, OpenKeyCreatesMissingParentsOnlyWhenAllowed) {
  const std::string deep = key_ + "\\A\\B\\C";
  TRegistry registry;
  registry.SetRootKey(HKEY_LOCAL_MACHINE);

  EXPECT_FALSE(registry.OpenKey(deep, false));
  EXPECT_EQ(registry.CurrentKey(), nullptr);
  EXPECT_FALSE(test_registry::KeyExists(key_));

  ASSERT_TRUE(registry.OpenKey(deep, true));
  EXPECT_NE(registry.CurrentKey(), nullptr);
  EXPECT_EQ(registry.CurrentPath(), deep);
  EXPECT_TRUE(test_registry::KeyExists(deep));

  // The default access is full: the same object may write there at once.
  registry.WriteString("V", "x");
  EXPECT_EQ(test_registry::Read(deep, "V"), (StoredValue{REG_SZ, std::string("x\0", 2)}));
}

// A failed OpenKey leaves no key open: the key that was open before must not
// receive the write meant for the one that could not be opened.
TEST_F(TRegistryTest, FailedOpenClosesThePreviousKeyAndTheWriteSaysWhy) {
  const std::string locked = key_ + "\\Volatil";
  test_registry::CreateVolatile(locked);
  TRegistry registry;
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(registry.OpenKey(key_, true));

  EXPECT_FALSE(registry.OpenKey(locked + "\\ECF", true));
  EXPECT_EQ(registry.CurrentKey(), nullptr);
  const auto error = RegistryErrorOf([&] { registry.WriteString("ControlePorta", "2"); });
  ASSERT_TRUE(error) << "the write must raise";
  EXPECT_EQ(error->ErrorCode(), ERROR_CHILD_MUST_BE_VOLATILE);
  const std::string text = error->what();
  EXPECT_EQ(text.find("Falha ao gravar o valor \"ControlePorta\" em " + test_registry::RegeditName(locked) +
                      "\\ECF: a chave nao pode ser aberta nem criada. "),
            0u)
      << text;
  EXPECT_TRUE(text.ends_with(" (codigo 1021).")) << text;
  EXPECT_FALSE(test_registry::Read(key_, "ControlePorta"));
  EXPECT_FALSE(test_registry::KeyExists(locked + "\\ECF"));
}

constexpr char kAdministratorHint[] = " Execute o programa como administrador.";
constexpr char kProtectedHint[] =
    " O programa ja roda como administrador, mas a chave nao lhe da controle total: um programa de seguranca ou "
    "uma politica do Windows a protege. Peca ajuda a quem administra esta maquina.";

// Windows' reason is one sentence on one line, closed by the code: never
// "negado. (codigo 5)", nor a line break of Windows' text left before it
// (Wine's end in ".\r\n"). Code 0, of a call that failed without setting
// the last error, is a digit too.
TEST(SystemErrorText, TheCodeClosesWindowsOwnSentence) {
  for (const DWORD code : {DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_FILE_NOT_FOUND},
                           DWORD{ERROR_CHILD_MUST_BE_VOLATILE}, DWORD{ERROR_SUCCESS}, DWORD{0x2FFFFFFF}}) {
    const std::string text = SystemErrorText(code);
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_TRUE(text.ends_with(" (codigo " + std::to_string(code) + ")"));
    EXPECT_EQ(text.find(". (codigo"), std::string::npos);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_GT(text.size(), (" (codigo " + std::to_string(code) + ")").size()) << "no reason before the code";
  }
}

// What follows Windows' reason: for a refused access, running as
// administrator only where that could give the process more rights, else
// whoever protects the key; for other codes, nothing.
struct HintCase {
  const char* name;
  LONG status;
  TokenRights rights;
  const char* hint;
};
std::ostream& operator<<(std::ostream& out, const HintCase& c) { return out << c.name; }

class RefusalHint : public testing::TestWithParam<HintCase> {};

TEST_P(RefusalHint, OnlyWhereItCanHelp) {
  const HintCase& c = GetParam();
  const std::string reason = RegistryRefusalReason(c.status, c.rights);
  EXPECT_EQ(reason, SystemErrorText(static_cast<DWORD>(c.status)) + "." + c.hint);
}

constexpr std::optional<bool> kUnknown = std::nullopt;
INSTANTIATE_TEST_SUITE_P(
    , RefusalHint,
    testing::Values(HintCase{"NotElevated", ERROR_ACCESS_DENIED, {false, kUnknown}, kAdministratorHint},
                    HintCase{"Elevated", ERROR_ACCESS_DENIED, {true, kUnknown}, kProtectedHint},
                    HintCase{"NotElevatedThoughAdministrator", ERROR_ACCESS_DENIED, {false, true}, kAdministratorHint},
                    HintCase{"XpAdministrator", ERROR_ACCESS_DENIED, {kUnknown, true}, kProtectedHint},
                    HintCase{"XpUser", ERROR_ACCESS_DENIED, {kUnknown, false}, kAdministratorHint},
                    HintCase{"BothQueriesFailed", ERROR_ACCESS_DENIED, {kUnknown, kUnknown}, kAdministratorHint},
                    HintCase{"VolatileParentNotElevated", ERROR_CHILD_MUST_BE_VOLATILE, {false, kUnknown}, ""},
                    HintCase{"VolatileParentElevated", ERROR_CHILD_MUST_BE_VOLATILE, {true, kUnknown}, ""},
                    HintCase{"VolatileParentXpUser", ERROR_CHILD_MUST_BE_VOLATILE, {kUnknown, false}, ""}),
    CaseName());

// Wine runs every program elevated, as "Executar como administrador" does
// on Windows: the real query must say so.
TEST(CurrentTokenRights, SeeTheElevationWineGivesEveryProgram) {
  const TokenRights rights = CurrentTokenRights();
  EXPECT_EQ(rights.elevated, std::optional<bool>(true));
  EXPECT_FALSE(rights.ElevationCouldHelp());
}

// A key opened without the right to set values: Windows refuses the write
// itself, and the text names the key, Windows' reason and, as this process
// already runs elevated, not elevation but whoever protects the key.
TEST_F(TRegistryTest, RefusedSetValueRaisesWithReasonAndHint) {
  test_registry::Write(key_, "Outro", StoredValue{REG_SZ, std::string("1\0", 2)});
  TRegistry registry(KEY_READ);
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(registry.OpenKey(key_, false));
  const auto error = RegistryErrorOf([&] { registry.WriteString("ControlePorta", "2"); });
  ASSERT_TRUE(error) << "the write must raise";
  EXPECT_EQ(error->ErrorCode(), ERROR_ACCESS_DENIED);
  const std::string text = error->what();
  EXPECT_EQ(text.find("Falha ao gravar o valor \"ControlePorta\" em " + test_registry::RegeditName(key_) + ": "), 0u)
      << text;
  EXPECT_TRUE(text.ends_with(std::string(" (codigo 5).") + kProtectedHint)) << text;
  EXPECT_FALSE(test_registry::Read(key_, "ControlePorta"));
  // The key stays open after a refused write, as it was.
  EXPECT_NE(registry.CurrentKey(), nullptr);
}

}  // namespace
