// TRegistry against the real registry.
#include "registry.h"

#include <gtest/gtest.h>

#include "registry_error.h"
#include "test_registry.h"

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
  EXPECT_NE(text.find("(codigo 1021)"), std::string::npos) << text;
  EXPECT_FALSE(test_registry::Read(key_, "ControlePorta"));
  EXPECT_FALSE(test_registry::KeyExists(locked + "\\ECF"));
}

// A key opened without the right to set values: Windows refuses the write
// itself, and the text names the key, Windows' reason and what to do.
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
  EXPECT_NE(text.find("(codigo 5). Execute o programa como administrador."), std::string::npos) << text;
  EXPECT_FALSE(test_registry::Read(key_, "ControlePorta"));
  // The key stays open after a refused write, as it was.
  EXPECT_NE(registry.CurrentKey(), nullptr);
}

}  // namespace
