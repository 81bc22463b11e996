// The main window's layout at the DPIs of today's screens (100, 125, 150 and
// 200 %), in this process: its own table laid out by the framework's pure
// function with every text measured in the message font at each DPI, also
// with longer (translated) texts; and the window told by WM_DPICHANGED that
// it is now on a screen of another DPI.
#include <gtest/gtest.h>

#include "framework/KDpi.h"
#include "framework/KHolders.h"
#include "framework/KLayout.h"
#include "tests/support/Rectangles.h"
#include "tests/window/WindowTestSupport.h"
#include "window/RelayWindow.h"

namespace {

RECT Scaled(const KPlace& place, UINT dpi) {
  return RECT{ScaleToDpi(place.x, dpi), ScaleToDpi(place.y, dpi), ScaleToDpi(place.x + place.width, dpi),
              ScaleToDpi(place.y + place.height, dpi)};
}

class WindowAtDpi : public testing::TestWithParam<UINT> {
 protected:
  void SetUp() override { settingsPath = directory.File(L"config.ini").c_str(); }

  // The window's table laid out at `dpi` by the framework's function, every
  // text measured in the message font at that DPI; a drop-down list as
  // tall as it is closed, scaled from this window's own at 96 DPI.
  std::vector<ShownControl> LaidOut(RelayWindow& window, UINT dpi, SIZE* client) {
    const std::vector<KPlacedControl>& layout = window.GetLayout();
    std::vector<HWND> children = ChildControls(window.GetHWND());
    EXPECT_EQ(children.size(), layout.size());
    LOGFONTW logFont = MessageFontAtDpi(dpi);
    KFont font(CreateFontIndirectW(&logFont), true);
    std::vector<KLayoutRow> rows;
    {
      KScreenContext screen(font.Handle());
      for (const KPlacedControl& placed : layout)
        rows.push_back(KLayoutRow{placed.place, TextRoom(placed.control, screen.Get(), dpi)});
    }
    const KLaidOut laidOut = LayOutAtDpi(rows, window.GetLayoutInnerSize(), dpi);
    *client = laidOut.client;
    std::vector<ShownControl> shown = ShownControls(window.GetHWND());
    for (size_t i = 0; i < shown.size() && i < layout.size(); ++i) {
      EXPECT_EQ(children[i], layout[i].control->GetHWND()) << "the table is in creation order";
      const int closedHeight = shown[i].place.bottom - shown[i].place.top;
      shown[i].place = laidOut.places[i];
      if (_wcsicmp(shown[i].className.c_str(), L"ComboBox") == 0)
        shown[i].place.bottom = shown[i].place.top + ScaleToDpi(closedHeight, dpi);
    }
    return shown;
  }

  ScriptedDeviceList devices{NoWaveDevices, nullptr, NoWaveDevices, nullptr};
  ScratchDirectory directory{L"sonvire dpi"};
};

TEST_P(WindowAtDpi, EveryPlaceIsScaledEveryTextWholeNothingOverlapsAndTheWindowFitsASmallScreen) {
  const UINT dpi = GetParam();
  RelayWindow window;
  ASSERT_EQ(window.GetDpi(), layoutDpi);  // this test program declares no DPI awareness
  SIZE client;
  std::vector<ShownControl> shown = LaidOut(window, dpi, &client);
  const std::vector<KPlacedControl>& layout = window.GetLayout();
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "control " << i);
    const RECT scaled = Scaled(layout[i].place, dpi);
    EXPECT_EQ(shown[i].place.left, scaled.left);
    EXPECT_EQ(shown[i].place.top, scaled.top);
    EXPECT_GE(shown[i].place.right, scaled.right);
  }
  ExpectEveryTextWhole(shown, MessageFontAtDpi(dpi), dpi);
  ExpectNoOverlapsAndTheGroupsWhole(shown, client);
  RECT outer = {0, 0, client.cx, client.cy};
  AdjustOuterRectangle(&outer, window.GetStyle(), false, dpi);
  EXPECT_LE(outer.right - outer.left, SmallestScreenAt(dpi).cx);
  EXPECT_LE(outer.bottom - outer.top, SmallestScreenAt(dpi).cy);
  CloseAndDrain(window.GetHWND());
}

// French needs more room than every label has: the columns widen, the lists
// stay in one column, and still nothing is cut or overlaps.
TEST_P(WindowAtDpi, LongerTextsWidenTheirColumnsAndKeepTheListsInLine) {
  const UINT dpi = GetParam();
  RelayWindow window;
  const struct {
    ControlIndex index;
    const wchar_t* text;
  } translated[] = {
      {inputDeviceLabelIndex, L"Périphérique d'entrée"}, {outputDeviceLabelIndex, L"Périphérique de sortie"},
      {bufferCountLabelIndex, L"Nombre de tampons"},      {overflowLabelIndex, L"Débordements   0"},
      {bufferSizeLabelIndex, L"Taille des tampons"},      {latencyLabelIndex, L"Latence   0 ms"},
      {inputBufferLabelIndex, L"Tampon d'entrée"},        {outputBufferLabelIndex, L"Tampon de sortie"},
      {dspLabelIndex, L"Module DSP Winamp"},              {bypassCheckIndex, L"Contourner le module"},
      {frameRateLabelIndex, L"Fréquence d'échantillonnage"},
      {channelsLabelIndex, L"Canaux"},                    {bitsLabelIndex, L"Profondeur de bits"},
  };
  std::vector<HWND> children = ChildControls(window.GetHWND());
  for (const auto& text : translated) SetWindowTextW(children[text.index], text.text);
  SIZE client;
  std::vector<ShownControl> shown = LaidOut(window, dpi, &client);
  ExpectEveryTextWhole(shown, MessageFontAtDpi(dpi), dpi);
  ExpectNoOverlapsAndTheGroupsWhole(shown, client);
  EXPECT_GT(client.cx, ScaleToDpi(expectedClientWidth, dpi));
  for (ControlIndex inLine : {outputDeviceListIndex, bufferCountBoxIndex, bufferSizeListIndex, inputQueueBarIndex,
                              outputQueueBarIndex, browseButtonIndex, frameRateListIndex, channelsListIndex,
                              bitsListIndex})
    EXPECT_EQ(shown[inLine].place.left, shown[inputDeviceListIndex].place.left) << "control " << inLine;
  EXPECT_EQ(shown[latencyLabelIndex].place.left, shown[overflowLabelIndex].place.left);
  CloseAndDrain(window.GetHWND());
}

// The figures and the notice are laid out empty and filled in while the
// window relays, when no column widens any more: their widest texts must
// fit the places scaled from 96 DPI, in the message font at each DPI.
TEST_P(WindowAtDpi, TheLevelsTextsFitTheirPlacesBeforeTheyAreShown) {
  const UINT dpi = GetParam();
  LOGFONTW logFont = MessageFontAtDpi(dpi);
  KFont font(CreateFontIndirectW(&logFont), true);
  KScreenContext screen(font.Handle());
  const struct {
    ControlIndex index;
    const wchar_t* text;
  } widest[] = {
      {inputLeftFigureIndex, L"-99.9"},    {inputRightFigureIndex, L"0.0"}, {outputLeftFigureIndex, L"-inf"},
      {outputRightFigureIndex, L"-99.9"},  {silenceNoticeIndex, L"Input silent"},
  };
  for (const auto& text : widest) {
    const ExpectedControl& place = expectedLayout[text.index];
    SIZE extent = {};
    GetTextExtentPoint32W(screen.Get(), text.text, static_cast<int>(wcslen(text.text)), &extent);
    EXPECT_LE(extent.cx, ScaleToDpi(place.width, dpi)) << Narrow(text.text) << " at " << dpi << " DPI";
    EXPECT_LE(extent.cy, ScaleToDpi(place.height, dpi)) << Narrow(text.text) << " at " << dpi << " DPI";
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowAtDpi, testing::Values(96u, 120u, 144u, 192u));

LONG FontHeight(HWND control) {
  LOGFONTW font = {};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font.lfHeight;
}

int IconWidth(HICON icon) {
  ICONINFO parts = {};
  if (!icon || !GetIconInfo(icon, &parts)) return 0;
  BITMAP mask = {};
  GetObjectW(parts.hbmMask, sizeof mask, &mask);
  DeleteObject(parts.hbmMask);
  if (parts.hbmColor) DeleteObject(parts.hbmColor);
  return mask.bmWidth;
}

RECT TipArea(HWND frame) {
  TTTOOLINFOW tool = {};
  tool.cbSize = TTTOOLINFOW_V1_SIZE;
  tool.hwnd = frame;
  tool.uId = 1;
  SendMessageW(TipOf(frame), TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool));
  return tool.rect;
}

// Moved to a screen of 150 %: the window keeps the corner the system
// suggests, takes the size of its layout at 144 DPI, draws every control in
// the message font at 144 DPI with every text whole, keeps its tab order,
// and its notification icon and the overflow label's tooltip follow.
TEST_F(WindowAtDpi, MovedToAScreenOfAnotherDpiItIsLaidOutAgain) {
  const UINT dpi = 144;
  RelayWindow window;
  const HWND frame = window.GetHWND();
  const std::vector<HWND> order = ChildControls(frame);
  ASSERT_NE(MessageFontAtDpi(dpi).lfHeight, FontHeight(order[inputDeviceLabelIndex]));
  ASSERT_NE(IconWidth(window.NotificationIcon().Icon()), SystemMetricAtDpi(SM_CXSMICON, dpi));
  RECT suggested = {40, 30, 40 + 600, 30 + 560};
  SendMessageW(frame, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));

  EXPECT_EQ(window.GetDpi(), dpi);
  RECT laidOut = {0, 0, ScaleToDpi(expectedClientWidth, dpi), ScaleToDpi(expectedClientHeight, dpi)};
  AdjustOuterRectangle(&laidOut, window.GetStyle(), false, dpi);
  RECT outer;
  GetWindowRect(frame, &outer);
  EXPECT_EQ(outer, (RECT{40, 30, 40 + laidOut.right - laidOut.left, 30 + laidOut.bottom - laidOut.top}));
  EXPECT_EQ(ChildControls(frame), order);
  for (int i = 0; i < controlCount; ++i) {
    // A bar or a meter draws no text.
    if (i == inputQueueBarIndex || i == outputQueueBarIndex ||
        std::find(std::begin(meterIndices), std::end(meterIndices), i) != std::end(meterIndices))
      continue;
    EXPECT_EQ(FontHeight(order[i]), MessageFontAtDpi(dpi).lfHeight) << "control " << i;
  }
  std::vector<ShownControl> shown = ShownControls(frame);
  ExpectEveryTextWhole(shown, MessageFontAtDpi(dpi), dpi);
  for (int i = 0; i < controlCount; ++i) {
    const ExpectedControl& expected = expectedLayout[i];
    EXPECT_EQ(shown[i].place.left, ScaleToDpi(expected.x, dpi)) << "control " << i;
    EXPECT_EQ(shown[i].place.top, ScaleToDpi(expected.y, dpi)) << "control " << i;
  }
  EXPECT_EQ(IconWidth(window.NotificationIcon().Icon()), SystemMetricAtDpi(SM_CXSMICON, dpi));
  EXPECT_EQ(TipArea(frame), shown[overflowLabelIndex].place);
  CloseAndDrain(frame);
}

}  // namespace
