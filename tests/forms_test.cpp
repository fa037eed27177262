// The framework's forms, built in this process: a label that its form's
// design did not make room for still shows whole, and the form it widens
// still lies on the work area.
#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "controls.h"
#include "forms.h"
#include "handles.h"

namespace {

constexpr char kText[] =
    "1 - No registro do Windows na pasta DARUMA>>ECF: altere ControlePorta para 2 e ThreadNoStartup pra 0 ";

struct FitCase {
  const char* name;
  const char* font;
  int width;        // the form's outer width, as designed
  bool widens;      // whether the label needs more room than the design gives
};
std::ostream& operator<<(std::ostream& out, const FitCase& c) { return out << c.name; }

class LabelFit : public testing::TestWithParam<FitCase> {};

// A form of the design's height and font at 96 pixels per inch, and the
// design's label.
TFormDesign FormDesign(const char* font, int left, int width) {
  return {
      .className = "TFormDeTeste",
      .left = left, .top = 30, .width = width, .height = 138,
      .caption = "Teste",
      .color = clBtnFace,
      .font = {.name = font, .height = -11, .color = clWindowText, .charset = DEFAULT_CHARSET},
      .pixelsPerInch = 96,
  };
}
constexpr TControlDesign kLabel = {.name = "Label1", .left = 16, .top = 24, .width = 510, .height = 13,
                                   .caption = kText, .tabOrder = kNoTabStop};

// The text as the label's own font lays it out.
int TextWidth(HWND label) {
  const WindowDC dc(label);
  const SelectedObject font(dc.get(), reinterpret_cast<HGDIOBJ>(SendMessageA(label, WM_GETFONT, 0, 0)));
  RECT text = {0, 0, 0, 0};
  DrawTextA(dc.get(), kText, -1, &text, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  return text.right;
}

// A font the machine lacks gets a stand-in from Windows, of another width;
// the design's own width is kept wherever the text fits in it.
TEST_P(LabelFit, TheWholeTextLiesInsideTheClientArea) {
  const FitCase& c = GetParam();
  TForm form(FormDesign(c.font, 40, c.width));
  const TLabel label(form, kLabel);
  RECT client, box, window;
  ASSERT_TRUE(GetClientRect(form.Handle(), &client));
  ASSERT_TRUE(GetWindowRect(label.Handle(), &box));
  MapWindowPoints(nullptr, form.Handle(), reinterpret_cast<POINT*>(&box), 2);
  ASSERT_TRUE(GetWindowRect(form.Handle(), &window));

  EXPECT_EQ(box.left, 16);
  EXPECT_GE(box.right - box.left, TextWidth(label.Handle())) << "the label is narrower than its text";
  EXPECT_LE(box.right + 16, client.right) << "the text ends outside the client area, or without the margin";
  if (c.widens) {
    EXPECT_EQ(client.right, box.right + 16) << "widened to the text and the margin, no more";
  } else {
    EXPECT_EQ(window.right - window.left, c.width) << "a label that fits leaves the window as designed";
  }
  EXPECT_EQ(window.left, 40);
  EXPECT_EQ(window.top, 30);
}

INSTANTIATE_TEST_SUITE_P(
    , LabelFit,
    testing::Values(FitCase{"MissingFontNarrowDesign", "Fonte Que Nao Existe", 200, true},
                    FitCase{"MissingFontWideDesign", "Fonte Que Nao Existe", 1200, false},
                    FitCase{"DesignFontNarrowDesign", "MS Sans Serif", 200, true},
                    FitCase{"DesignFontAsDesigned", "MS Sans Serif", 592, false}),
    CaseName());

// Designed near the right edge of the work area, where it fits as designed;
// widened by its label, it would run off the screen there (628..1280 would
// become 1000..1652 on a 1280-wide screen): it is placed on the work area
// again, moved left as little as that takes.
TEST(FormPlace, WidenedNearTheRightEdgeStaysOnTheWorkArea) {
  RECT work;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  TForm form(FormDesign("MS Sans Serif", work.right - 250, 200));
  const TLabel label(form, kLabel);
  RECT window;
  ASSERT_TRUE(GetWindowRect(form.Handle(), &window));
  ASSERT_GT(window.right - window.left, 250) << "the label must widen the form past the work area";
  EXPECT_EQ(window.right, work.right);
  EXPECT_EQ(window.top, 30);
}

}  // namespace
