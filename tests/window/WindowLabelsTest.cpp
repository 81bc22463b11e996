// Every label of the window shows its whole text: measured in the font the
// label is drawn in (the system's message font), no text is wider than its
// label (Wine would draw a cut one with an ellipsis, "Buffer Co...").
#include <gtest/gtest.h>

#include "tests/window/WindowTestSupport.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"

namespace {

int TextWidth(HDC screen, const std::wstring& text) {
  SIZE extent{};
  GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &extent);
  return extent.cx;
}

TEST(WindowLabels, EveryTextFitsItsLabelInItsOwnFont) {
  ScratchDirectory directory{L"sonvire labels"};
  settingsPath = directory.File(L"config.ini").c_str();
  ScriptedDeviceList devices{NoWaveDevices, nullptr, NoWaveDevices, nullptr};
  RelayWindow window;

  HDC screen = GetDC(nullptr);
  HGDIOBJ previous = GetCurrentObject(screen, OBJ_FONT);
  int labels = 0;
  for (HWND control : ChildControls(window.GetHWND())) {
    if (_wcsicmp(WindowClass(control).c_str(), L"Static") != 0) continue;
    ++labels;
    SelectObject(screen, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    std::wstring text = WindowText(control);
    RECT client;
    GetClientRect(control, &client);
    EXPECT_LE(TextWidth(screen, text), client.right) << "label \"" << std::string(text.begin(), text.end())
                                                     << "\" is " << client.right << " px wide";
  }
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  EXPECT_GT(labels, 0);
  CloseAndDrain(window.GetHWND());
}

}  // namespace
