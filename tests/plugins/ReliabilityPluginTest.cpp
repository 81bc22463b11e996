// Plug-ins as users' machines have them: files that are no plug-in for this
// host (a text file, a 64-bit DLL, a DLL without the export or without
// modules, a file since deleted, a folder), in folders with spaces and other
// scripts, named by the settings file or chosen with Browse; and a plug-in
// loaded and released many times. The program must run on, report only what
// Browse reports, and keep the saved plug-in path across runs.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "engine/RelayEngine.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/window/WindowTestSupport.h"
#include "winamp/WinampDsp.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"

#include <psapi.h>  // after windows.h, which it needs

namespace {

using Names = std::vector<std::string>;

std::string Utf16File(const std::wstring& text) {
  std::string bytes = "\xFF\xFE";
  bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  return bytes;
}

std::wstring SavedPlugin() {
  wchar_t value[1024] = {0};  // past any path written here
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, settingsPath.Text());  // read the file, not a cache
  GetPrivateProfileStringW(L"sonvire", L"dsplib", L"null", value, 1024, settingsPath.Text());
  return value;
}

// A file that is no plug-in for this host, in a folder with spaces and other scripts.
struct RefusedPlugin {
  const char* name;
  const wchar_t* fixture;  // copied from the fixtures; null: `contents` is written
  const char* contents;    // null as well: nothing is there
  bool folder;             // a folder stands where the file should be
};

const RefusedPlugin refusedPlugins[] = {
    {"TextFile", nullptr, "A text file, not a DLL.\r\n", false},
    {"EmptyFile", nullptr, "", false},
    {"SixtyFourBitPlugin", L"dsp-64bit.dll", nullptr, false},
    {"NoExport", L"dsp-no-export.dll", nullptr, false},
    {"NoModule", L"dsp-no-module.dll", nullptr, false},
    {"Deleted", nullptr, nullptr, false},
    {"Folder", nullptr, nullptr, true},
};

void PrintTo(const RefusedPlugin& plugin, std::ostream* out) { *out << plugin.name; }

const wchar_t otherScriptsFolder[] = L"Plug-ins f\x00FCr Klang \x97F3\x58F0 \x0422\x0435\x0441\x0442";

// The 64-bit fixture needs a compiler the build may lack (see CMakeLists.txt).
bool FixtureBuilt(const wchar_t* fixture) {
#ifdef SONVIRE_64BIT_FIXTURE
  (void)fixture;
  return true;
#else
  return !fixture || std::wstring(fixture) != L"dsp-64bit.dll";
#endif
}
const char skipWithout64BitCompiler[] = "the x86-64 MinGW C compiler was missing at configure time (tools/setup.sh)";

std::wstring Place(const RefusedPlugin& plugin, const ScratchDirectory& folder) {
  std::wstring path = folder.File(L"chosen plug-in.dll");
  if (plugin.fixture) {
    EXPECT_TRUE(CopyFileTo(FixturePath(plugin.fixture), path)) << "fixture missing";
  } else if (plugin.contents) {
    EXPECT_TRUE(WriteTextFile(path, plugin.contents));
  } else if (plugin.folder) {
    EXPECT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
  }
  return path;
}

class PluginReliability : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine is the program's one record; a test before may have left a
    // released plug-in's path in it, as a close does, or a module in use.
    EngineState().dspModule = nullptr;
    EngineState().dspLibrary.Release();
    EngineState().dspPath = KString();
    EngineState().bypass = false;
    settingsPath = settingsFolder.File(L"config.ini").c_str();
  }

  static void Close(RelayWindow& window) {
    SendMessageW(window.GetHWND(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window.GetHWND()));
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    EXPECT_EQ(EngineState().dspModule, nullptr) << "the close ended the plug-in";
  }

  // The recording plug-in, copied into the folder in other scripts, chosen
  // in a fresh window that is then closed with a save that must fail; the
  // box saying so is read and dismissed. Returns the plug-in's path.
  std::wstring ChooseRecorderAndCloseFailingTheSave() {
    std::wstring path = pluginFolder.File(L"recorder.dll");
    EXPECT_TRUE(CopyFileTo(FixturePath(L"dsp-recorder.dll"), path));
    MessageBoxWatcher boxes;
    {
      RelayWindow window;
      window.UsePlugin(path.c_str());
      Close(window);
    }
    ExpectSaveFailureReported(boxes);
    return path;
  }

  static void PressConfigure(RelayWindow& window) {
    SendMessageW(ChildControls(window.GetHWND())[configButtonIndex], BM_CLICK, 0, 0);
  }

  ScratchDirectory settingsFolder{L"sonvire plug-in settings"};
  ScratchDirectory pluginFolder{otherScriptsFolder};
  OwnerWindow owner;
};

TEST_F(PluginReliability, SixtyFourBitPluginIsRefusedForItsMachineType) {
  if (!FixtureBuilt(L"dsp-64bit.dll")) GTEST_SKIP() << skipWithout64BitCompiler;
  std::wstring path = pluginFolder.File(L"dsp-64bit.dll");
  ASSERT_TRUE(CopyFileTo(FixturePath(L"dsp-64bit.dll"), path)) << "the 64-bit fixture was not built";
  SetLastError(0);
  HMODULE direct = LoadLibraryW(path.c_str());
  EXPECT_EQ(direct, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT)) << "refused for another reason";

  std::wstring recorder = pluginFolder.File(L"recorder.dll");
  ASSERT_TRUE(CopyFileTo(FixturePath(L"dsp-recorder.dll"), recorder));
  RelayWindow window;
  relayEngine.LoadStartupPlugin(path.c_str(), window.GetHWND());
  EXPECT_EQ(EngineState().dspModule, nullptr);
  relayEngine.LoadStartupPlugin(recorder.c_str(), window.GetHWND());
  ASSERT_NE(EngineState().dspModule, nullptr);
  MessageBoxWatcher boxes;
  window.UsePlugin(path.c_str());  // as Browse does
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].text, L"Invalid DSP Plugin!");
  EXPECT_EQ(EngineState().dspModule, nullptr);
  EXPECT_EQ(CallNames(ReadRecordedCalls(recorder)), (Names{"Init", "Quit", "Detach"}));
  // Its box showed the window: left open, it would outlive its controls' objects.
  Close(window);
}

// A file chosen with Browse that cannot be used (here a library without
// module 0; the engine's tests refuse every kind) ends the plug-in in use,
// leaves none, and the window says so.
TEST_F(PluginReliability, RefusedPluginChosenWithBrowseIsReported) {
  std::wstring recorder = PlaceRecorder(pluginFolder);
  std::wstring chosen = pluginFolder.File(L"no module.dll");
  ASSERT_TRUE(CopyFileTo(FixturePath(L"dsp-no-module.dll"), chosen));
  RelayWindow window;
  relayEngine.LoadStartupPlugin(recorder.c_str(), window.GetHWND());
  ASSERT_NE(EngineState().dspModule, nullptr);

  MessageBoxWatcher boxes;
  window.UsePlugin(chosen.c_str());  // as Browse does
  std::vector<SeenMessageBox> seen = boxes.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, L"Invalid DSP Plugin!");
  EXPECT_EQ(seen[0].caption, L"Error");
  EXPECT_EQ(EngineState().dspModule, nullptr);
  EXPECT_FALSE(IsLoaded(chosen));
  EXPECT_EQ(CallNames(ReadRecordedCalls(recorder)), (Names{"Init", "Quit", "Detach"}));
  Close(window);
}

class RefusedPluginInTheSettings : public PluginReliability,
                                   public ::testing::WithParamInterface<RefusedPlugin> {};

TEST_P(RefusedPluginInTheSettings, IsSkippedSilentlyAndKept) {
  if (!FixtureBuilt(GetParam().fixture)) GTEST_SKIP() << skipWithout64BitCompiler;
  std::wstring path = Place(GetParam(), pluginFolder);
  // UTF-16, so that the folder's other scripts can stand in the file.
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(), Utf16File(L"[sonvire]\r\ndsplib=" + path + L"\r\n")));
  MessageBoxWatcher boxes;
  {
    RelayWindow window;
    EXPECT_EQ(EngineState().dspModule, nullptr);
    EXPECT_FALSE(IsLoaded(path));
    PressConfigure(window);  // with no plug-in: nothing
    Close(window);
  }
  PumpMessages(100);
  EXPECT_TRUE(boxes.Seen().empty());
  EXPECT_EQ(SavedPlugin(), path);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedPluginInTheSettings, ::testing::ValuesIn(refusedPlugins),
                         [](const ::testing::TestParamInfo<RefusedPlugin>& info) { return std::string(info.param.name); });

// The plug-in chosen with Browse, in a folder of that name, must be the one
// the next run loads.
struct FolderName {
  const char* name;
  const wchar_t* folder;
};

const FolderName folderNames[] = {
    {"AnsiCodePage", L"Plug-ins f\x00FCr Kl\x00E4nge"},
    {"OtherScripts", otherScriptsFolder},
    {"BestFitOnly", L"Plug-ins \x0101 best fit"},  // a-macron: "a" in the ANSI code page only by best fit
};

std::string FolderCaseName(const ::testing::TestParamInfo<FolderName>& info) { return info.param.name; }

class PluginFolderName : public PluginReliability, public ::testing::WithParamInterface<FolderName> {};

TEST_P(PluginFolderName, ChosenPluginIsLoadedAgainByTheNextRun) {
  ScratchDirectory folder(GetParam().folder);
  std::wstring path = folder.File(L"recorder plug-in.dll");
  ASSERT_TRUE(CopyFileTo(FixturePath(L"dsp-recorder.dll"), path));
  {
    RelayWindow window;  // no settings file yet: its first run
    window.UsePlugin(path.c_str());  // as Browse does
    ASSERT_NE(EngineState().dspModule, nullptr);
    Close(window);
  }
  EXPECT_EQ(SavedPlugin(), path);
  {
    RelayWindow window;
    EXPECT_NE(EngineState().dspModule, nullptr) << "the saved plug-in was not loaded";
    EXPECT_STREQ(EngineState().dspPath.Text(), path.c_str());
    Close(window);
  }
  EXPECT_EQ(CallNames(ReadRecordedCalls(path)), (Names{"Init", "Quit", "Detach", "Init", "Quit", "Detach"}));
}

INSTANTIATE_TEST_SUITE_P(Table, PluginFolderName, ::testing::ValuesIn(folderNames), FolderCaseName);

// A plug-in path outside the ANSI code page turns the settings file into
// UTF-16 before the save: what the file held before must all be there.
struct EarlierFile {
  const char* name;
  std::string bytes;
};

void PrintTo(const EarlierFile& file, std::ostream* out) { *out << file.name; }

class EarlierSettingsFile : public PluginReliability, public ::testing::WithParamInterface<EarlierFile> {};

TEST_P(EarlierSettingsFile, KeepsWhatItHeldWhenItBecomesUtf16) {
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(), GetParam().bytes));
  std::wstring path = pluginFolder.File(L"recorder.dll");  // other scripts in the folder's name
  ASSERT_TRUE(CopyFileTo(FixturePath(L"dsp-recorder.dll"), path));
  {
    RelayWindow window;
    window.UsePlugin(path.c_str());  // as Browse does
    Close(window);
  }
  EXPECT_EQ(ReadWholeFile(settingsPath.Text()).substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(SavedPlugin(), path);
  wchar_t value[64] = {0};  // the short values below
  GetPrivateProfileStringW(L"other", L"name", L"", value, 64, settingsPath.Text());
  EXPECT_STREQ(value, L"M\x00FCller");
  GetPrivateProfileStringW(L"sonvire", L"buffercount", L"", value, 64, settingsPath.Text());
  EXPECT_STREQ(value, L"77");
  EXPECT_EQ(FolderEntries(settingsFolder.Path()), std::vector<std::wstring>{L"config.ini"}) << "a file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Table, EarlierSettingsFile,
    ::testing::Values(EarlierFile{"Ansi", "[other]\r\nname=M\xFCller\r\n[sonvire]\r\nbuffercount=77\r\n"},
                      EarlierFile{"Utf8WithByteOrderMark",
                                  "\xEF\xBB\xBF[other]\r\nname=M\xC3\xBCller\r\n[sonvire]\r\nbuffercount=77\r\n"}),
    [](const ::testing::TestParamInfo<EarlierFile>& info) { return std::string(info.param.name); });

TEST_F(PluginReliability, SettingsThatCannotBeWrittenAreReportedWithAPluginInOtherScripts) {
  ASSERT_TRUE(CreateDirectoryW(settingsPath.Text(), nullptr));  // a folder where the file should be
  std::wstring path = ChooseRecorderAndCloseFailingTheSave();
  EXPECT_FALSE(FileExists(settingsPath.Text()));
  EXPECT_EQ(CallNames(ReadRecordedCalls(path)), (Names{"Init", "Quit", "Detach"}));
}

// Another program closing the window politely while the close's box is up
// (taskkill without /F posts WM_CLOSE) reaches a close already under way:
// the plug-in is ended once, and nothing of its freed library is called.
TEST_F(PluginReliability, ASecondCloseWhileTheSaveFailureIsShownEndsThePluginOnce) {
  ASSERT_TRUE(CreateDirectoryW(settingsPath.Text(), nullptr));  // the save fails
  std::wstring path = PlaceRecorder(pluginFolder);
  MessageBoxWatcher boxes;
  {
    RelayWindow window;
    window.UsePlugin(path.c_str());
    // The second close waits in the queue for the box's own message loop.
    PostMessageW(window.GetHWND(), WM_CLOSE, 0, 0);
    PostMessageW(window.GetHWND(), WM_CLOSE, 0, 0);
    for (int waited = 0; IsWindow(window.GetHWND()) && waited < 100; ++waited) PumpMessages(50);
    EXPECT_FALSE(IsWindow(window.GetHWND()));
  }
  ExpectSaveFailureReported(boxes);
  EXPECT_EQ(CallNames(ReadRecordedCalls(path)), (Names{"Init", "Quit", "Detach"}));
}

// The rewrite into UTF-16 cannot make its new file (a folder stands where
// it goes): the file keeps every byte it had, and the close says so.
TEST_F(PluginReliability, AFailedRewriteIntoUtf16LeavesTheFileWholeAndIsReported) {
  const std::string before = "[other]\r\nname=M\xFCller\r\n[sonvire]\r\nbuffercount=77\r\nbypass=1\r\n";
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(), before));
  ASSERT_TRUE(CreateDirectoryW(settingsFolder.File(L"config.ini.new").c_str(), nullptr));
  ChooseRecorderAndCloseFailingTheSave();
  EXPECT_EQ(ReadWholeFile(settingsPath.Text()), before);
}

TEST_F(PluginReliability, PluginDeletedBetweenRunsIsSkippedAndKept) {
  std::wstring path = pluginFolder.File(L"recorder.dll");
  ASSERT_TRUE(CopyFileTo(FixturePath(L"dsp-recorder.dll"), path));
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(), Utf16File(L"[sonvire]\r\ndsplib=" + path + L"\r\n")));
  {
    RelayWindow window;
    ASSERT_NE(EngineState().dspModule, nullptr);
    Close(window);
  }
  ASSERT_TRUE(DeleteFileW(path.c_str()));
  MessageBoxWatcher boxes;
  {
    RelayWindow window;
    EXPECT_EQ(EngineState().dspModule, nullptr);
    PressConfigure(window);
    Close(window);
  }
  PumpMessages(100);
  EXPECT_TRUE(boxes.Seen().empty());
  EXPECT_EQ(SavedPlugin(), path);
}

// --- Many loads and releases ---------------------------------------------------
// Wine answers a read of Z:\proc\self with its server's files, not this
// process's. This process is found instead by a file only it maps.
class UnixProcess {
 public:
  UnixProcess() {
    wchar_t name[64];
    swprintf(name, 64, L"unix-process-marker-%lu-%lu", GetCurrentProcessId(), GetTickCount());
    markerName = name;
    std::wstring path = folder.File(markerName);
    WriteTextFile(path, std::string(4096, 'm'));  // one page to map
    markerFile = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    mapping = CreateFileMappingW(markerFile, nullptr, PAGE_READONLY, 0, 0, nullptr);
    view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    pid = FindByMarker();
  }
  ~UnixProcess() {
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(markerFile);
  }
  std::wstring ProcFolder() const { return L"Z:\\proc\\" + pid; }

  // The "Name:  value kB" lines of its status, as numbers; "fd": its open files.
  std::map<std::string, long> Figures() const {
    std::map<std::string, long> figures;
    std::istringstream status(ReadWholeFile(ProcFolder() + L"\\status"));
    std::string line;
    while (std::getline(status, line)) {
      size_t colon = line.find(':');
      if (colon != std::string::npos) figures[line.substr(0, colon)] = std::atol(line.c_str() + colon + 1);
    }
    figures["fd"] = static_cast<long>(CountEntries(ProcFolder() + L"\\fd"));
    return figures;
  }

 private:
  static size_t CountEntries(const std::wstring& folderPath) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folderPath + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    size_t count = 0;
    do {
      if (found.cFileName[0] != L'.') ++count;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
  }

  std::wstring FindByMarker() const {
    std::string marker(markerName.begin(), markerName.end());
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(L"Z:\\proc\\*", &found);
    std::wstring match;
    if (search == INVALID_HANDLE_VALUE) return match;
    do {
      std::wstring entry = found.cFileName;
      if (entry.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
      if (ReadWholeFile(L"Z:\\proc\\" + entry + L"\\maps").find(marker) != std::string::npos) match = entry;
    } while (match.empty() && FindNextFileW(search, &found));
    FindClose(search);
    return match;
  }

  ScratchDirectory folder{L"sonvire process marker"};
  std::wstring markerName;
  std::wstring pid;
  HANDLE markerFile;
  HANDLE mapping;
  void* view;
};

size_t LoadedModuleCount() {
  HMODULE modules[1024];  // far more than a test process loads
  DWORD bytes = 0;
  EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes);
  return bytes / sizeof(HMODULE);
}

TEST_F(PluginReliability, FiftyLoadsAndReleasesLeaveNothingBehind) {
  // The shipped gain plug-in: statically linked, about 1 MB of image.
  std::wstring path = pluginFolder.File(L"sonvire-gain.dll");
  ASSERT_TRUE(CopyFileTo(ProgramPath(L"sonvire-gain.dll"), path));
  UnixProcess self;
  ASSERT_FALSE(self.ProcFolder() == L"Z:\\proc\\") << "this process was not found under /proc";
  RelayEngine engine;
  auto cycle = [&] {
    engine.LoadStartupPlugin(path.c_str(), owner.Handle());
    ASSERT_NE(EngineStateAccess::Of(engine).dspModule, nullptr);
    ASSERT_TRUE(IsLoaded(path));
    engine.ReleasePlugin();
    ASSERT_FALSE(IsLoaded(path)) << "the plug-in stayed loaded after its release";
  };
  for (int i = 0; i < 3; ++i) cycle();  // the allocator and the loader settle
  const size_t modulesBefore = LoadedModuleCount();
  const std::map<std::string, long> before = self.Figures();
  const int cycles = 50;
  for (int i = 0; i < cycles && !HasFatalFailure(); ++i) cycle();
  std::map<std::string, long> after = self.Figures();
  std::printf("  %d cycles: VmSize %ld -> %ld kB, RssAnon %ld -> %ld kB, threads %ld -> %ld, files %ld -> %ld\n",
              cycles, before.at("VmSize"), after.at("VmSize"), before.at("RssAnon"), after.at("RssAnon"),
              before.at("Threads"), after.at("Threads"), before.at("fd"), after.at("fd"));
  EXPECT_EQ(LoadedModuleCount(), modulesBefore);
  // One image left mapped per cycle would add about 1 MB each, 50 MB in all;
  // memory of the host or the plug-in left per cycle shows in RssAnon. The
  // plug-in's runtime once left 19 kB per unload (950 kB here); what remains
  // measured about 20 kB over 50 cycles. 256 kB is room for the allocator's
  // steps and catches 5 kB a cycle.
  const long slackKb = 256;
  EXPECT_LE(after.at("VmSize") - before.at("VmSize"), slackKb);
  EXPECT_LE(after.at("RssAnon") - before.at("RssAnon"), slackKb);
  EXPECT_EQ(after.at("Threads"), before.at("Threads"));
  EXPECT_LE(after.at("fd") - before.at("fd"), 0) << "a file or handle left open per cycle";
}

}  // namespace
