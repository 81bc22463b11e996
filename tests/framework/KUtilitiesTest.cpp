// Font and icon holders, and the open-file dialog driven for real: a helper
// thread finds the dialog, fills in its file name and presses OK or Cancel.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "framework/KUtilities.h"
#include "tests/framework/TestFrame.h"
#include "tests/support/TestSupport.h"

namespace {

bool FontExists(HFONT font) {
  LOGFONTW description;
  return GetObjectW(font, sizeof description, &description) != 0;
}

HFONT MakeFont() {
  return CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
}

// A stock font survives DeleteObject anyway, so a made font shows what the
// holder does with a handle it does not own.
TEST(KFont, DeletesOnlyAHandleItOwns) {
  HFONT borrowed = MakeFont();
  HFONT owned = MakeFont();
  ASSERT_TRUE(FontExists(borrowed));
  ASSERT_TRUE(FontExists(owned));
  {
    KFont borrowing(borrowed, false);
    KFont owning(owned, true);
    EXPECT_EQ(borrowing.Handle(), borrowed);
    EXPECT_EQ(owning.Handle(), owned);
  }
  EXPECT_TRUE(FontExists(borrowed));
  EXPECT_FALSE(FontExists(owned));
  DeleteObject(borrowed);
}

TEST(KIcon, StoresNoneForAMissingResource) {
  KIcon icon;
  EXPECT_EQ(icon.Handle(), nullptr);
  icon.LoadResourceIcon(32000);  // this test program carries no icon resources
  EXPECT_EQ(icon.Handle(), nullptr);
}

const wchar_t title[] = L"Browse Winamp DSP Plugin";
const wchar_t filter[] = L"DLL Files (*.dll)\0*.dll\0";  // the literal adds the closing NUL

TEST(ChooseFileToOpen, CancelLeavesTheChosenPathAsItWas) {
  KString chosen = L"as it was";
  FileDialogAnswerer cancel(title, L"");
  EXPECT_FALSE(ChooseFileToOpen(nullptr, title, filter, chosen));
  EXPECT_STREQ(chosen.Text(), L"as it was");
  cancel.Finish();
  EXPECT_TRUE(cancel.found);
  EXPECT_EQ(cancel.owner, nullptr);
}

TEST(ChooseFileToOpen, ChosenFileGivesItsFullPath) {
  ScratchDirectory directory(L"sonvire choose file");
  std::wstring plugin = directory.File(L"dsp_test.dll");
  ASSERT_TRUE(WriteTextFile(plugin, "not really a plug-in"));
  TestFrame owner;
  ASSERT_TRUE(owner.Create());

  KString chosen = L"before";
  FileDialogAnswerer choose(title, plugin);
  EXPECT_TRUE(ChooseFileToOpen(&owner, title, filter, chosen));
  choose.Finish();
  ASSERT_TRUE(choose.found);
  EXPECT_STREQ(chosen.Text(), plugin.c_str());
  EXPECT_EQ(choose.owner, owner.GetHWND());
}

}  // namespace
