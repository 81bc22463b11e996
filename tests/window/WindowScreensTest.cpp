// The real sonvire.exe on screens of 100, 125, 150 and 200 % (96, 120, 144
// and 192 DPI: Wine's LogPixels, which a program reads when it starts),
// seen from another process: every control sits at its place scaled from 96
// DPI, every text is whole in the message font at the DPI, nothing overlaps
// and the window fits the smallest screen run at that scaling. (Asked from this process, which
// is not aware of the DPI, Wine gives 96 as the window's DPI.)
#include <gtest/gtest.h>

#include "framework/KDpi.h"
#include "tests/window/WindowTestSupport.h"

namespace {

// The screen's DPI as programs started from now on see it; the one before
// comes back when the object goes.
class ScreenDpi {
 public:
  explicit ScreenDpi(DWORD dpi) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                    nullptr, &key, nullptr);
    DWORD size = sizeof saved;
    hadValue = RegQueryValueExW(key, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&saved), &size) ==
               ERROR_SUCCESS;
    set = RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi) ==
          ERROR_SUCCESS;
  }
  ~ScreenDpi() {
    if (hadValue)
      RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&saved), sizeof saved);
    else
      RegDeleteValueW(key, L"LogPixels");
    RegCloseKey(key);
  }
  ScreenDpi(const ScreenDpi&) = delete;
  ScreenDpi& operator=(const ScreenDpi&) = delete;
  bool set = false;

 private:
  HKEY key = nullptr;
  DWORD saved = 0;
  bool hadValue = false;
};

class SonvireOnAScreen : public testing::TestWithParam<UINT> {
 protected:
  void SetUp() override { ASSERT_TRUE(CopyFileTo(ProgramPath(L"sonvire.exe"), directory.File(L"sonvire.exe"))); }
  ScratchDirectory directory{L"sonvire screens"};
};

TEST_P(SonvireOnAScreen, IsLaidOutAtItsDpiWithNothingCutOrOverlappingAndFitsASmallScreen) {
  const UINT dpi = GetParam();
  ScreenDpi screen(dpi);
  ASSERT_TRUE(screen.set);
  ChildProcess sonvire(L"\"" + directory.File(L"sonvire.exe") + L"\"", directory.Path());
  ASSERT_TRUE(sonvire.Started());
  HWND frame = sonvire.WaitForWindow(nullptr, L"Sonvire", INFINITE);
  ASSERT_NE(frame, nullptr);

  RECT client;
  GetClientRect(frame, &client);
  EXPECT_EQ(client.right, ScaleToDpi(expectedClientWidth, dpi));
  EXPECT_EQ(client.bottom, ScaleToDpi(expectedClientHeight, dpi));
  std::vector<ShownControl> shown = ShownControls(frame);
  ASSERT_EQ(shown.size(), static_cast<size_t>(controlCount));
  // Wine's message font leaves every text room at every DPI: no column is widened.
  for (int i = 0; i < controlCount; ++i) {
    const ExpectedControl& expected = expectedLayout[i];
    SCOPED_TRACE(testing::Message() << "control " << i);
    EXPECT_EQ(shown[i].place.left, ScaleToDpi(expected.x, dpi));
    EXPECT_EQ(shown[i].place.top, ScaleToDpi(expected.y, dpi));
    EXPECT_EQ(shown[i].place.right, ScaleToDpi(expected.x + expected.width, dpi));
    if (expected.height) {
      EXPECT_EQ(shown[i].place.bottom, ScaleToDpi(expected.y + expected.height, dpi));
    }
  }
  ExpectEveryTextWhole(shown, MessageFontAtDpi(dpi), dpi);
  ExpectNoOverlapsAndTheGroupsWhole(shown, SIZE{client.right, client.bottom});
  RECT outer;
  GetWindowRect(frame, &outer);
  EXPECT_LE(outer.right - outer.left, SmallestScreenAt(dpi).cx);
  EXPECT_LE(outer.bottom - outer.top, SmallestScreenAt(dpi).cy);

  PostMessageW(frame, WM_CLOSE, 0, 0);
  DWORD exitCode = 99;
  ASSERT_TRUE(sonvire.WaitForExit(INFINITE, &exitCode));
  EXPECT_EQ(exitCode, 0u);
}

INSTANTIATE_TEST_SUITE_P(Dpis, SonvireOnAScreen, testing::Values(96u, 120u, 144u, 192u));

}  // namespace
