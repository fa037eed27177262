// The tool itself, started as a process and worked through its real window,
// with the registry read back the way Windows stores it.
#include <gtest/gtest.h>

#include <optional>

#include "test_registry.h"
#include "window_driver.h"

namespace {

using driver::Tool;
using test_registry::StoredValue;

const char kKey[] = "SOFTWARE\\DARUMA\\ECF";
const char kCaption[] = "Torvia - Desabilitar DarumaFramework no registro do windows:";
const char kInstruction[] =
    "1 - No registro do Windows na pasta DARUMA>>ECF: altere ControlePorta para 2 e ThreadNoStartup pra 0 ";
const char kConfirmation[] = "Ok, procedimento realizado!";
const char kTitle[] = "DesabilitarDaruma";

StoredValue Sz(const std::string& text) { return StoredValue{REG_SZ, text + '\0'}; }
const StoredValue kDword7{REG_DWORD, std::string("\x07\0\0\0", 4)};

std::optional<StoredValue> ControlePorta() { return test_registry::Read(kKey, "ControlePorta"); }
std::optional<StoredValue> ThreadNoStartup() { return test_registry::Read(kKey, "ThreadNoStartup"); }

struct Box {
  int left, top, width, height;
  bool operator==(const Box& o) const {
    return left == o.left && top == o.top && width == o.width && height == o.height;
  }
};
std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "(" << b.left << ", " << b.top << ", " << b.width << " x " << b.height << ")";
}
Box BoxOf(const RECT& r) { return Box{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

class ToolTest : public testing::Test {
 protected:
  void SetUp() override {
    test_registry::DeleteTree("SOFTWARE\\DARUMA");
    SetLogPixels(96);  // even if a run at another resolution was cut short
  }
  void TearDown() override { test_registry::DeleteTree("SOFTWARE\\DARUMA"); }

  // Wine takes the screen's resolution from LogPixels when a process starts.
  static void SetLogPixels(DWORD ppi) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    const UniqueRegKey owner(key);
    ASSERT_EQ(RegSetValueExA(key, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ppi), sizeof ppi),
              ERROR_SUCCESS);
  }

  // Waits a little for the tool's focus to reach `control`.
  static HWND FocusAfterKey(const Tool& tool, HWND control) {
    for (int i = 0; i < 100 && tool.Focus() != control; ++i) Sleep(50);
    return tool.Focus();
  }

  // Dismisses the one confirmation box and expects the tool to end with 0.
  static void ExpectConfirmationThenExit(const Tool& tool) {
    const HWND box = tool.WaitForMessageBox();
    ASSERT_TRUE(box) << "no confirmation";
    EXPECT_EQ(tool.MessageBoxes().size(), 1u);
    const driver::MessageBoxView view = driver::ReadMessageBox(box);
    EXPECT_EQ(view.text, kConfirmation);
    EXPECT_EQ(view.title, kTitle);
    EXPECT_FALSE(view.icon);
    EXPECT_EQ(view.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(view.owner, tool.Window());
    EXPECT_FALSE(IsWindowEnabled(tool.Window())) << "the window must take no input while the box is open";
    // Both values are written before the confirmation shows.
    EXPECT_EQ(ControlePorta(), Sz("2"));
    EXPECT_EQ(ThreadNoStartup(), Sz("0"));
    driver::Press(GetDlgItem(box, IDOK));
    EXPECT_EQ(tool.WaitForExit(), std::optional<DWORD>(0));
  }
};

TEST_F(ToolTest, ShowsTheDesignedWindowAt96Dpi) {
  Tool tool;
  ASSERT_TRUE(tool.Window());
  EXPECT_EQ(driver::WindowText(tool.Window()), kCaption);
  EXPECT_EQ(BoxOf(driver::ScreenRect(tool.Window())), (Box{192, 103, 592, 138}));

  struct Expected {
    const char* className;
    const char* text;
    Box box;
  };
  const Expected expected[] = {
      {"Static", kInstruction, {16, 24, 510, 13}},
      {"Button", "Desabilitar", {16, 64, 75, 25}},
      {"Button", "Fechar", {104, 64, 75, 25}},
  };
  const std::vector<driver::Child> children = driver::Children(tool.Window());
  EXPECT_EQ(children.size(), 3u);
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.text);
    const HWND control = tool.ControlWithText(e.text);
    for (const driver::Child& child : children) {
      if (child.window != control) continue;
      EXPECT_EQ(child.className, e.className);
      EXPECT_EQ(BoxOf(child.rect), e.box);
    }
  }
  EXPECT_EQ(tool.Focus(), tool.ControlWithText("Desabilitar"));
}

// The picture of the window in the README comes from here (window.bmp in
// the test's working folder; `make screenshot` turns it into docs/window.png).
TEST_F(ToolTest, PicturesTheWindow) {
  Tool tool;
  ASSERT_TRUE(tool.Window());
  tool.Activate();
  RedrawWindow(tool.Window(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  Sleep(300);
  EXPECT_GT(driver::SaveScreenshot(tool.Window(), "window.bmp"), 8u) << "the picture is blank";
}

class HighDpiTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    SetLogPixels(144);
  }
  void TearDown() override {
    SetLogPixels(96);
    ToolTest::TearDown();
  }
};

TEST_F(HighDpiTest, ScalesTheWindowHalfAgainAt144Dpi) {
  Tool tool;
  ASSERT_TRUE(tool.Window());
  EXPECT_EQ(BoxOf(driver::ScreenRect(tool.Window())), (Box{192, 103, 888, 207}));
  RECT client;
  GetClientRect(tool.Window(), &client);
  for (const driver::Child& child : driver::Children(tool.Window())) {
    SCOPED_TRACE(child.text);
    const Box box = BoxOf(child.rect);
    if (child.className == "Button") {
      EXPECT_EQ(box.top, 96);
      EXPECT_EQ(box.width, 113);
      EXPECT_EQ(box.height, 38);
      EXPECT_EQ(box.left, child.text == "Desabilitar" ? 24 : 156);
    } else {
      // The label fits its text in the larger font: about half again 510 by 13.
      EXPECT_EQ(box.left, 24);
      EXPECT_EQ(box.top, 36);
      EXPECT_NEAR(box.width, 765, 25);
      EXPECT_NEAR(box.height, 20, 2);
    }
    EXPECT_LE(child.rect.right, client.right) << "clipped";
    EXPECT_LE(child.rect.bottom, client.bottom) << "clipped";
  }
}

struct InitialValues {
  const char* what;
  std::optional<StoredValue> controlePorta, threadNoStartup;
};

// Whatever the values held before, one click sets both, confirms once, and
// the tool ends when the confirmation is dismissed.
TEST_F(ToolTest, DesabilitarSetsBothValuesConfirmsAndEnds) {
  const InitialValues cases[] = {
      {"no key yet", std::nullopt, std::nullopt},
      {"values already set", Sz("2"), Sz("0")},
      {"values of another type and text", kDword7, Sz("1")},
  };
  for (const InitialValues& c : cases) {
    SCOPED_TRACE(c.what);
    test_registry::DeleteTree("SOFTWARE\\DARUMA");
    if (c.controlePorta) test_registry::Write(kKey, "ControlePorta", *c.controlePorta);
    if (c.threadNoStartup) test_registry::Write(kKey, "ThreadNoStartup", *c.threadNoStartup);
    Tool tool;
    ASSERT_TRUE(tool.Window());
    driver::Press(tool.ControlWithText("Desabilitar"));
    ExpectConfirmationThenExit(tool);
  }
}

// "Fechar" and the close box end the tool and write nothing.
TEST_F(ToolTest, FecharAndTheCloseBoxEndTheToolUntouched) {
  const char* const ways[] = {"Fechar", "close box"};
  for (const char* way : ways) {
    SCOPED_TRACE(way);
    test_registry::Write(kKey, "ThreadNoStartup", Sz("1"));
    Tool tool;
    ASSERT_TRUE(tool.Window());
    if (std::string(way) == "Fechar")
      driver::Press(tool.ControlWithText("Fechar"));
    else
      PostMessageA(tool.Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(tool.WaitForExit(), std::optional<DWORD>(0));
    EXPECT_TRUE(tool.MessageBoxes().empty());
    EXPECT_FALSE(ControlePorta());
    EXPECT_EQ(ThreadNoStartup(), Sz("1"));
  }
}

TEST_F(ToolTest, EnterRightAfterStartRunsTheProcedure) {
  Tool tool;
  ASSERT_TRUE(tool.Window());
  tool.Activate();
  driver::Key(VK_RETURN);
  ExpectConfirmationThenExit(tool);
}

TEST_F(ToolTest, EscapeDoesNothingAndTabMovesBetweenTheButtons) {
  Tool tool;
  ASSERT_TRUE(tool.Window());
  tool.Activate();
  driver::Key(VK_ESCAPE);
  EXPECT_TRUE(tool.Running());
  EXPECT_TRUE(tool.MessageBoxes().empty());
  EXPECT_TRUE(IsWindowVisible(tool.Window()));

  driver::Key(VK_TAB);
  EXPECT_EQ(FocusAfterKey(tool, tool.ControlWithText("Fechar")), tool.ControlWithText("Fechar"));
  driver::Key(VK_TAB);
  EXPECT_EQ(FocusAfterKey(tool, tool.ControlWithText("Desabilitar")), tool.ControlWithText("Desabilitar"));
  driver::Key(VK_TAB);
  ASSERT_EQ(FocusAfterKey(tool, tool.ControlWithText("Fechar")), tool.ControlWithText("Fechar"));
  driver::Key(VK_SPACE);  // presses "Fechar"
  EXPECT_EQ(tool.WaitForExit(), std::optional<DWORD>(0));
  EXPECT_FALSE(test_registry::KeyExists("SOFTWARE\\DARUMA"));
}

// With the key refused, the error box comes instead of the confirmation and
// the window stays usable; once the refusal is lifted, the same window succeeds.
TEST_F(ToolTest, RefusedWriteShowsOneErrorAndTheWindowStaysUsable) {
  test_registry::CreateVolatile("SOFTWARE\\DARUMA");  // Windows refuses to create ECF below it
  Tool tool;
  ASSERT_TRUE(tool.Window());
  driver::Press(tool.ControlWithText("Desabilitar"));

  const HWND box = tool.WaitForMessageBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(tool.MessageBoxes().size(), 1u);
  const driver::MessageBoxView view = driver::ReadMessageBox(box);
  EXPECT_EQ(view.title, kTitle);
  EXPECT_TRUE(view.icon);  // the error icon
  EXPECT_EQ(view.owner, tool.Window());
  EXPECT_EQ(view.text.find("Falha ao gravar o valor \"ControlePorta\" em HKEY_LOCAL_MACHINE\\SOFTWARE\\DARUMA\\ECF: "), 0u)
      << view.text;
  EXPECT_NE(view.text.find("(codigo 1021)"), std::string::npos) << view.text;
  driver::Press(GetDlgItem(box, IDOK));

  Sleep(500);
  EXPECT_TRUE(tool.Running());
  EXPECT_TRUE(tool.MessageBoxes().empty());
  EXPECT_TRUE(IsWindowVisible(tool.Window()));
  EXPECT_TRUE(IsWindowEnabled(tool.Window()));
  EXPECT_TRUE(IsWindowEnabled(tool.ControlWithText("Desabilitar")));
  EXPECT_TRUE(IsWindowEnabled(tool.ControlWithText("Fechar")));
  EXPECT_FALSE(test_registry::KeyExists(kKey));

  test_registry::DeleteTree("SOFTWARE\\DARUMA");
  driver::Press(tool.ControlWithText("Desabilitar"));
  ExpectConfirmationThenExit(tool);
}

}  // namespace
