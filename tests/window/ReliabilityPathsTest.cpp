// The real sonvire.exe installed where users put programs: in a folder with
// spaces and other scripts, and in one whose path is 240 characters long.
// Started from another working folder, it must read and write its settings
// beside itself and start Kestrum beside itself, whose report lands there too.
#include <gtest/gtest.h>

#include "tests/window/WindowTestSupport.h"

namespace {

// Every wait here is for what the programs do, however long a busy machine
// makes them take: the frame, the report, the end. What never comes is
// caught by the test's own time limit.

struct InstallFolder {
  const char* name;
  const wchar_t* scratchName;
  size_t pathLength;  // 0: as the scratch folder comes; else padded to this many characters
};

void PrintTo(const InstallFolder& folder, std::ostream* out) { *out << folder.name; }

class InstalledProgram : public ::testing::TestWithParam<InstallFolder> {
 protected:
  void SetUp() override {
    folder = scratch.Path();
    if (GetParam().pathLength) {
      ASSERT_LT(folder.size() + 1, GetParam().pathLength);
      folder += L"\\" + std::wstring(GetParam().pathLength - folder.size() - 1, L'd');
      ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
      ASSERT_EQ(folder.size(), GetParam().pathLength);
    }
    for (const wchar_t* program : {L"sonvire.exe", L"Kestrum.exe"})
      ASSERT_TRUE(CopyFileTo(ProgramPath(program), File(program)));
  }
  std::wstring File(const std::wstring& name) const { return folder + L"\\" + name; }

  ScratchDirectory scratch{GetParam().scratchName};
  ScratchDirectory workingFolder{L"sonvire elsewhere"};
  std::wstring folder;
};

TEST_P(InstalledProgram, SettingsAndReportLiveBesideTheProgram) {
  ASSERT_TRUE(WriteTextFile(File(L"config.ini"), "[sonvire]\r\nbuffercount=123\r\nbuffersize=1024\r\n"));
  ChildProcess sonvire(L"\"" + File(L"sonvire.exe") + L"\" -debug", workingFolder.Path());
  ASSERT_TRUE(sonvire.Started());
  HWND frame = sonvire.WaitForWindow(nullptr, L"Sonvire", INFINITE);
  DWORD exitCode = 99;
  if (!frame) sonvire.WaitForExit(0, &exitCode);
  ASSERT_NE(frame, nullptr) << "it ended before its window came, exit code " << exitCode;
  MessageBoxWatcher boxes(sonvire.Id());
  std::vector<HWND> controls = ChildControls(frame);
  ASSERT_EQ(controls.size(), static_cast<size_t>(controlCount));
  EXPECT_EQ(WindowText(controls[bufferCountBoxIndex]), L"123") << "the settings beside it were not read";

  WaitForWholeReport(File(L"kestrum.dat"));  // beside the program
  PostMessageW(frame, WM_CLOSE, 0, 0);
  ASSERT_TRUE(sonvire.WaitForExit(INFINITE, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_TRUE(boxes.Seen().empty());

  std::vector<std::string> saved = {"[sonvire]",    "buffercount=123", "buffersize=1024",
                                    "indevice=-1",  "outdevice=-1",    "bypass=0",
                                    "indevicename=Microsoft Soundmapper", "outdevicename=Microsoft Soundmapper", "holddelay=1",
                                    "tray=0", "samplerate=44100", "channels=stereo", "bits=16"};
  EXPECT_EQ(SettingsLines(File(L"config.ini")), saved);
  EXPECT_FALSE(FileExists(workingFolder.File(L"config.ini")));
  EXPECT_FALSE(FileExists(workingFolder.File(L"kestrum.dat")));

  std::string decoded, errors;
  ProcessOutcome decode = RunProcessCapturingOutput(
      L"\"" + ProgramPath(L"kestrum-decode.exe") + L"\" \"" + File(L"kestrum.dat") + L"\"", L"", INFINITE, &decoded,
      &errors);
  ASSERT_TRUE(decode.finished);
  EXPECT_EQ(decode.exitCode, 0u) << errors;
  EXPECT_EQ(decoded.rfind("Kestrum Tool v1.0\r\n\r\n-----Wave Input Devices List-----\r\n", 0), 0u) << decoded;
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstalledProgram,
    ::testing::Values(
        InstallFolder{"SpacesAndOtherScripts", L"Programme f\x00FCr Klang \x97F3\x58F0 \x0422\x0435\x0441\x0442", 0},
        // With "\sonvire.exe" (and "\config.ini", "\kestrum.dat") 252
        // characters: still under the platform's 260 of a plain path.
        InstallFolder{"TwoHundredFortyCharacters", L"sonvire long path", 240}),
    [](const ::testing::TestParamInfo<InstallFolder>& info) { return std::string(info.param.name); });

}  // namespace
