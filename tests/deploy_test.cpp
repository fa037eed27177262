// The fleet file deploy/DesabilitarDaruma.reg, imported the way the README
// tells administrators to, gives exactly what the tool itself writes: on
// 64-bit Windows with the 64-bit reg.exe and /reg:32, on 32-bit Windows
// with a plain reg import.
#include <gtest/gtest.h>

#include "test_registry.h"
#include "window_driver.h"

namespace {

using test_registry::StoredValue;

// Both views are reset: a wrong import would leave the key in the 64-bit one.
class DeployTest : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    test_registry::DeleteTree("SOFTWARE\\DARUMA", KEY_WOW64_32KEY);
    test_registry::DeleteTree("SOFTWARE\\DARUMA", KEY_WOW64_64KEY);
  }
};

// The import the README gives for this Windows.
std::string ImportCommand() {
  if (test_registry::OnWow64())  // the 64-bit reg.exe, told to use the 32-bit view
    return std::string("C:\\windows\\sysnative\\reg.exe import \"") + DEPLOY_REG + "\" /reg:32";
  return std::string("C:\\windows\\system32\\reg.exe import \"") + DEPLOY_REG + "\"";
}

TEST_F(DeployTest, RegFileImportedIn32BitViewMatchesWhatTheToolWrites) {
  {
    driver::Tool tool;
    ASSERT_TRUE(tool.Window());
    driver::Press(tool.ControlWithText("Desabilitar"));
    const HWND box = tool.WaitForMessageBox();
    ASSERT_TRUE(box);
    driver::Press(GetDlgItem(box, IDOK));
    ASSERT_EQ(tool.WaitForExit(), std::optional<DWORD>(0));
  }
  const test_registry::DarumaKey byTool = test_registry::ReadDarumaKey();
  ASSERT_TRUE(byTool.controlePorta && byTool.threadNoStartup);
  test_registry::DeleteTree("SOFTWARE\\DARUMA");

  ASSERT_EQ(test_registry::RunToEnd(ImportCommand()), 0u) << ImportCommand();

  const test_registry::DarumaKey byFile = test_registry::ReadDarumaKey();
  EXPECT_EQ(byFile.controlePorta, byTool.controlePorta);
  EXPECT_EQ(byFile.threadNoStartup, byTool.threadNoStartup);
  EXPECT_EQ(byFile.valueCount, byTool.valueCount);
  EXPECT_EQ(byFile.valueCount, 2u);
  if (test_registry::OnWow64())
    EXPECT_FALSE(test_registry::KeyExists("SOFTWARE\\DARUMA", KEY_WOW64_64KEY)) << "the 64-bit view stays untouched";
  else  // 32-bit Windows has one view, and no WOW6432Node
    EXPECT_FALSE(test_registry::KeyExists("SOFTWARE\\WOW6432Node\\DARUMA"));
}

}  // namespace
