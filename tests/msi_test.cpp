// The fleet package under Windows Installer (Wine's msiexec, in the tests'
// prefix): a silent install writes exactly the tool's two values in the
// 32-bit view, installing again and repairing change nothing, a newer
// package replaces the older, and uninstalling leaves the values.
#include <windows.h>
#include <msi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_registry.h"

namespace {

using test_registry::StoredValue;
using test_registry::Sz;

const char kKey[] = "SOFTWARE\\DARUMA\\ECF";
const char kUpgradeCode[] = "{8A4B7C2E-5D3F-4E61-9B0A-2C7D1E6F3A58}";

DWORD Msiexec(const std::string& arguments) { return test_registry::RunToEnd("msiexec.exe " + arguments); }

std::string Install(const char* package) { return std::string("/i \"") + package + "\" /qn"; }

// The products registered with the package's UpgradeCode.
std::vector<std::string> RelatedProducts() {
  std::vector<std::string> products;
  char product[39];
  for (DWORD i = 0; MsiEnumRelatedProductsA(kUpgradeCode, 0, i, product) == ERROR_SUCCESS; ++i)
    products.push_back(product);
  return products;
}

std::string ProductVersion(const std::string& product) {
  char version[64] = "";
  DWORD size = sizeof version;
  MsiGetProductInfoA(product.c_str(), INSTALLPROPERTY_VERSIONSTRING, version, &size);
  return version;
}

const test_registry::DarumaKey kSwitchedOff{Sz("2"), Sz("0"), 2};

// Each case starts with no product of this package and no key, in both views.
class PackageTest : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    for (const std::string& product : RelatedProducts()) Msiexec("/x " + product + " /qn");
    test_registry::DeleteTree("SOFTWARE\\DARUMA", KEY_WOW64_32KEY);
    test_registry::DeleteTree("SOFTWARE\\DARUMA", KEY_WOW64_64KEY);
  }
};

TEST_F(PackageTest, ASilentInstallWritesTheToolsTwoValuesInThe32BitView) {
  ASSERT_EQ(Msiexec(Install(MSI_PACKAGE)), 0u);
  EXPECT_EQ(test_registry::ReadDarumaKey(), kSwitchedOff);  // exactly the types and bytes the tool writes
  EXPECT_FALSE(test_registry::KeyExists("SOFTWARE\\DARUMA", KEY_WOW64_64KEY)) << "the 64-bit view stays untouched";
  EXPECT_EQ(RelatedProducts().size(), 1u);
}

// A repair is /f on Windows; Wine's msiexec answers /f with 1605 (unknown
// product) for a per-machine package, so the repair here is its equivalent
// on the command line: REINSTALL=ALL with the mode "amus" (all files, and
// machine and user registry entries rewritten).
TEST_F(PackageTest, InstallingAgainAndRepairingLeaveTheSameState) {
  ASSERT_EQ(Msiexec(Install(MSI_PACKAGE)), 0u);
  const std::vector<std::string> products = RelatedProducts();
  EXPECT_EQ(Msiexec(Install(MSI_PACKAGE)), 0u);
  EXPECT_EQ(test_registry::ReadDarumaKey(), kSwitchedOff);
  test_registry::Write(kKey, "ControlePorta", Sz("1"));  // switched back on by hand
  EXPECT_EQ(Msiexec(std::string("/i \"") + MSI_PACKAGE + "\" REINSTALL=ALL REINSTALLMODE=amus /qn"), 0u);
  EXPECT_EQ(test_registry::ReadDarumaKey(), kSwitchedOff);
  EXPECT_EQ(RelatedProducts(), products);
}

TEST_F(PackageTest, ANewerPackageReplacesTheOlder) {
  ASSERT_EQ(Msiexec(Install(MSI_PACKAGE)), 0u);
  ASSERT_EQ(Msiexec(Install(MSI_NEWER_PACKAGE)), 0u);
  const std::vector<std::string> products = RelatedProducts();
  ASSERT_EQ(products.size(), 1u) << "only one product of this UpgradeCode stays registered";
  EXPECT_EQ(ProductVersion(products.front()), MSI_NEWER_VERSION);
  EXPECT_EQ(test_registry::ReadDarumaKey(), kSwitchedOff);
}

// A one-way switch, like the tool: removing the values would change what the
// driver framework does.
TEST_F(PackageTest, UninstallingLeavesBothValues) {
  ASSERT_EQ(Msiexec(Install(MSI_PACKAGE)), 0u);
  const std::vector<std::string> products = RelatedProducts();
  ASSERT_EQ(products.size(), 1u);
  EXPECT_EQ(Msiexec("/x " + products.front() + " /qn"), 0u);
  EXPECT_TRUE(RelatedProducts().empty());
  EXPECT_EQ(test_registry::ReadDarumaKey(), kSwitchedOff);
}

}  // namespace
