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

const wchar_t kTitle[] = L"Browse Winamp DSP Plugin";
const wchar_t kFilter[] = L"DLL Files (*.dll)\0*.dll\0";  // the literal adds the closing NUL

// The first visible open-file dialog of this process with the title, or none.
HWND FindOwnDialog(const wchar_t* title) {
  for (HWND found = FindWindowExW(nullptr, nullptr, L"#32770", title); found;
       found = FindWindowExW(nullptr, found, L"#32770", title)) {
    DWORD process = 0;
    GetWindowThreadProcessId(found, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(found)) return found;
  }
  return nullptr;
}

// Answers one open-file dialog from a thread of its own: an empty name
// cancels it, any other is entered as the file name and confirmed. If the
// dialog never shows with the title, whatever dialog of this process is up
// is cancelled so the test cannot hang.
class FileDialogAnswerer {
 public:
  explicit FileDialogAnswerer(const std::wstring& fileName)
      : fileName(fileName), thread(CreateThread(nullptr, 0, Answer, this, 0, nullptr)) {}
  ~FileDialogAnswerer() {
    Finish();
    CloseHandle(thread);
  }
  // Waits for the thread; afterwards `found` and `owner` may be read.
  void Finish() { WaitForSingleObject(thread, INFINITE); }
  FileDialogAnswerer(const FileDialogAnswerer&) = delete;
  FileDialogAnswerer& operator=(const FileDialogAnswerer&) = delete;

  bool found = false;
  HWND owner = nullptr;

 private:
  static DWORD WINAPI Answer(LPVOID parameter) {
    static_cast<FileDialogAnswerer*>(parameter)->AnswerDialog();
    return 0;
  }

  void AnswerDialog() {
    const DWORD patienceMs = 60000;  // Wine may take long to show its first file dialog
    HWND dialog = nullptr;
    for (DWORD start = GetTickCount(); !dialog && GetTickCount() - start < patienceMs; Sleep(50))
      dialog = FindOwnDialog(kTitle);
    found = dialog != nullptr;
    if (!dialog) {
      dialog = FindOwnDialog(nullptr);
      if (dialog) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    owner = GetWindow(dialog, GW_OWNER);
    int button = IDCANCEL;
    if (!fileName.empty()) {
      // The file name field: a combo box (cmb13) in newer dialogs, an edit (edt1) in older ones.
      const int kFileNameCombo = 0x47C, kFileNameEdit = 0x480;
      HWND field = GetDlgItem(dialog, kFileNameCombo);
      if (!field) field = GetDlgItem(dialog, kFileNameEdit);
      SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(fileName.c_str()));
      button = IDOK;
    }
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
  }

  std::wstring fileName;
  HANDLE thread;
};

TEST(ChooseFileToOpen, CancelLeavesTheChosenPathAsItWas) {
  KString chosen = L"as it was";
  FileDialogAnswerer cancel(L"");
  EXPECT_FALSE(ChooseFileToOpen(nullptr, kTitle, kFilter, chosen));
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
  FileDialogAnswerer choose(plugin);
  EXPECT_TRUE(ChooseFileToOpen(&owner, kTitle, kFilter, chosen));
  choose.Finish();
  ASSERT_TRUE(choose.found);
  EXPECT_STREQ(chosen.Text(), plugin.c_str());
  EXPECT_EQ(choose.owner, owner.GetHWND());
}

}  // namespace
