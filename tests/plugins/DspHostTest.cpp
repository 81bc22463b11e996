// The plug-in host's lifecycle: start-up load, replacement after the file
// dialog, configuration and release, driven with fixture plug-ins that are
// copied into a fresh folder for each test (so each copy logs afresh).
#include <gtest/gtest.h>

#include <thread>

#include "engine/RelayEngine.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/plugins/PluginTestSupport.h"
#include "winamp/WinampDsp.h"

namespace {

using Names = std::vector<std::string>;

// A file that the host must refuse as a plug-in.
struct InvalidPlugin {
  const char* label;
  const wchar_t* fixture;  // copied from the fixtures; null: `contents` is written instead
  const char* contents;    // null as well: there is no file
};

const InvalidPlugin invalidPlugins[] = {
    {"missing file", nullptr, nullptr},
    {"not a library", nullptr, "A text file, not a DLL.\r\n"},
    {"no winampDSPGetHeader2 export", L"dsp-no-export.dll", nullptr},
    {"no module 0", L"dsp-no-module.dll", nullptr},
    {"no header", L"dsp-no-header.dll", nullptr},
};

std::wstring PlaceInvalidPlugin(const InvalidPlugin& plugin, const ScratchDirectory& folder) {
  std::wstring path = folder.File(L"chosen plug-in.dll");
  if (plugin.fixture) {
    EXPECT_TRUE(CopyFileTo(FixturePath(plugin.fixture), path));
  } else if (plugin.contents) {
    EXPECT_TRUE(WriteTextFile(path, plugin.contents));
  }
  return path;
}

void ExpectNoPluginInUse(RelayEngine& engine, const std::wstring& refusedPath) {
  const RelayEngineState& state = EngineStateAccess::Of(engine);
  EXPECT_EQ(state.dspModule, nullptr);
  EXPECT_EQ(state.dspLibrary.Get(), nullptr);
  EXPECT_STREQ(state.dspPath.Text(), L"");
  EXPECT_FALSE(IsLoaded(refusedPath)) << "the refused library was not released";
}

class DspHostTest : public ::testing::Test {
 protected:
  ScratchDirectory folder{L"sonvire dsp host"};  // a space in the path, as users have
  OwnerWindow owner;
};

TEST_F(DspHostTest, StartupLoadStartsModuleZeroOnceWithOwnerAndLibrary) {
  std::wstring path = PlaceRecorder(folder);
  RelayEngine engine;
  engine.LoadStartupPlugin(path.c_str(), owner.Handle());

  ASSERT_NE(EngineStateAccess::Of(engine).dspModule, nullptr);
  EXPECT_EQ(EngineStateAccess::Of(engine).dspLibrary.Get(), GetModuleHandleW(path.c_str()));
  EXPECT_STREQ(EngineStateAccess::Of(engine).dspPath.Text(), path.c_str());
  std::vector<RecordedCall> calls = ReadRecordedCalls(path);
  ASSERT_EQ(CallNames(calls), Names{"Init"});
  EXPECT_EQ(calls[0].threadId, GetCurrentThreadId());
  const HMODULE library = EngineStateAccess::Of(engine).dspLibrary.Get();
  EXPECT_EQ(calls[0].values, (std::vector<unsigned long>{reinterpret_cast<unsigned long>(owner.Handle()),
                                                         reinterpret_cast<unsigned long>(library)}));
  engine.ReleasePlugin();
}

TEST_F(DspHostTest, StartupLoadSilentlyLeavesEveryInvalidPluginUnused) {
  MessageBoxWatcher watcher;
  for (const InvalidPlugin& plugin : invalidPlugins) {
    SCOPED_TRACE(plugin.label);
    ScratchDirectory caseFolder(L"sonvire dsp startup");
    std::wstring path = PlaceInvalidPlugin(plugin, caseFolder);
    RelayEngine engine;
    engine.LoadStartupPlugin(path.c_str(), owner.Handle());
    ExpectNoPluginInUse(engine, path);
  }
  EXPECT_TRUE(watcher.Seen().empty()) << "the start-up load reports nothing";
}

TEST_F(DspHostTest, RefusedReplacementEndsTheOldPluginAndSaysSo) {
  for (const InvalidPlugin& plugin : invalidPlugins) {
    SCOPED_TRACE(plugin.label);
    ScratchDirectory caseFolder(L"sonvire dsp replace");
    std::wstring recorder = PlaceRecorder(caseFolder);
    std::wstring chosen = PlaceInvalidPlugin(plugin, caseFolder);
    RelayEngine engine;
    engine.LoadStartupPlugin(recorder.c_str(), owner.Handle());
    ASSERT_NE(EngineStateAccess::Of(engine).dspModule, nullptr);

    MessageBoxWatcher watcher;
    EXPECT_FALSE(engine.ReplacePlugin(chosen.c_str(), owner.Handle()));

    EXPECT_TRUE(watcher.Seen().empty()) << "the window reports it, not the engine";
    ExpectNoPluginInUse(engine, chosen);
    engine.ConfigurePlugin();  // with no plug-in in use this calls nothing
    EXPECT_EQ(CallNames(ReadRecordedCalls(recorder)), (Names{"Init", "Quit", "Detach"}));
  }
}

TEST_F(DspHostTest, ReplacementEndsTheOldPluginAndStartsTheChosenOne) {
  std::wstring first = PlaceRecorder(folder, L"first.dll");
  std::wstring second = PlaceRecorder(folder, L"second.dll");
  RelayEngine engine;
  engine.LoadStartupPlugin(first.c_str(), owner.Handle());
  EXPECT_TRUE(engine.ReplacePlugin(second.c_str(), owner.Handle()));

  EXPECT_EQ(CallNames(ReadRecordedCalls(first)), (Names{"Init", "Quit", "Detach"}));
  EXPECT_EQ(CallNames(ReadRecordedCalls(second)), Names{"Init"});
  ASSERT_NE(EngineStateAccess::Of(engine).dspModule, nullptr);
  EXPECT_EQ(EngineStateAccess::Of(engine).dspLibrary.Get(), GetModuleHandleW(second.c_str()));
  EXPECT_STREQ(EngineStateAccess::Of(engine).dspPath.Text(), second.c_str());
  engine.ReleasePlugin();
}

TEST_F(DspHostTest, ChoosingTheSameFileAgainEndsAndRestartsIt) {
  std::wstring path = PlaceRecorder(folder);
  RelayEngine engine;
  MessageBoxWatcher watcher;
  for (int choice = 0; choice < 2; ++choice) {  // first with no plug-in in use, then again
    EXPECT_TRUE(engine.ReplacePlugin(path.c_str(), owner.Handle()));
  }

  EXPECT_EQ(CallNames(ReadRecordedCalls(path)), (Names{"Init", "Quit", "Detach", "Init"}));
  ASSERT_NE(EngineStateAccess::Of(engine).dspModule, nullptr);
  EXPECT_EQ(EngineStateAccess::Of(engine).dspLibrary.Get(), GetModuleHandleW(path.c_str()));
  EXPECT_TRUE(watcher.Seen().empty());
  engine.ReleasePlugin();
}

// A second release (a close entered again) reaches nothing of the freed
// library; the path stays for the save.
TEST_F(DspHostTest, ReleaseQuitsOnceAndKeepsOnlyThePathForTheSave) {
  std::wstring path = PlaceRecorder(folder);
  RelayEngine engine;
  engine.LoadStartupPlugin(path.c_str(), owner.Handle());
  engine.ReleasePlugin();
  engine.ReleasePlugin();
  engine.ConfigurePlugin();

  EXPECT_EQ(CallNames(ReadRecordedCalls(path)), (Names{"Init", "Quit", "Detach"}));
  EXPECT_FALSE(IsLoaded(path));
  EXPECT_EQ(EngineStateAccess::Of(engine).dspModule, nullptr);
  EXPECT_EQ(EngineStateAccess::Of(engine).dspLibrary.Get(), nullptr);
  EXPECT_TRUE(engine.PluginChosen());
  EXPECT_STREQ(engine.PluginPath().Text(), path.c_str());
}

TEST_F(DspHostTest, ConfigureReachesThePluginOnTheCallingThread) {
  std::wstring path = PlaceRecorder(folder);
  RelayEngine engine;
  engine.LoadStartupPlugin(path.c_str(), owner.Handle());
  DWORD callingThread = 0;
  std::thread caller([&] {
    callingThread = GetCurrentThreadId();
    engine.ConfigurePlugin();
  });
  caller.join();

  std::vector<RecordedCall> calls = ReadRecordedCalls(path);
  ASSERT_EQ(CallNames(calls), (Names{"Init", "Config"}));
  EXPECT_EQ(calls[1].threadId, callingThread);
  EXPECT_NE(calls[1].threadId, calls[0].threadId);
  engine.ReleasePlugin();
}

}  // namespace
