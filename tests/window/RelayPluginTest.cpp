// The plug-in commands of the main window: "..." with the open-file dialog,
// "C", and the release at close, with the recording fixture plug-in.
#include <gtest/gtest.h>

#include "engine/RelayEngine.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/window/WindowTestSupport.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"

namespace {

const wchar_t browseTitle[] = L"Browse Winamp DSP Plugin";

class RelayWindowPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    settingsPath = directory.File(L"config.ini").c_str();
    recorder = directory.File(L"recorder plug-in.dll");
    ASSERT_TRUE(CopyFileTo(FixturePath(L"dsp-recorder.dll"), recorder));
    ASSERT_TRUE(WriteTextFile(settingsPath.Text(), "[sonvire]\r\ndsplib=" + Narrow(recorder) + "\r\n"));
  }
  void TearDown() override { ForgetReleasedPlugin(); }

  ScriptedDeviceList devices{NoWaveDevices, nullptr, NoWaveDevices, nullptr};
  ScratchDirectory directory{L"sonvire plugin"};
  std::wstring recorder;
};

TEST_F(RelayWindowPlugin, BrowseCancelledKeepsThePluginAndDoesNotStartItAgain) {
  {
    RelayWindow window;
    std::vector<HWND> controls = ChildControls(window.GetHWND());
    ASSERT_EQ(CallNames(ReadRecordedCalls(recorder)), (std::vector<std::string>{"Init"}));

    FileDialogAnswerer cancel(browseTitle, L"");
    Press(controls[browseButtonIndex]);
    cancel.Finish();
    EXPECT_TRUE(cancel.found);
    EXPECT_EQ(cancel.owner, window.GetHWND());
    EXPECT_EQ(CallNames(ReadRecordedCalls(recorder)), (std::vector<std::string>{"Init"}));
    EXPECT_NE(EngineState().dspModule, nullptr);
    EXPECT_EQ(std::wstring(EngineState().dspPath.Text()), recorder);

    // "C" while stopped reaches the plug-in on this, the window's, thread.
    Press(controls[configButtonIndex]);
    std::vector<RecordedCall> calls = ReadRecordedCalls(recorder);
    ASSERT_EQ(CallNames(calls), (std::vector<std::string>{"Init", "Config"}));
    EXPECT_EQ(calls[1].threadId, GetCurrentThreadId());

    CloseAndDrain(window.GetHWND());
  }
  EXPECT_EQ(CallNames(ReadRecordedCalls(recorder)),
            (std::vector<std::string>{"Init", "Config", "Quit", "Detach"}));
  EXPECT_FALSE(IsLoaded(recorder));
  std::vector<std::string> saved = SettingsLines(settingsPath.Text());
  ASSERT_GE(saved.size(), 2u);
  EXPECT_EQ(saved[1], "dsplib=" + Narrow(recorder));
}

TEST_F(RelayWindowPlugin, AnInvalidChoiceAfterAValidPluginLeavesNoneAndTheSavedPathAsItWas) {
  std::wstring invalid = directory.File(L"no export.dll");
  ASSERT_TRUE(CopyFileTo(FixturePath(L"dsp-no-export.dll"), invalid));
  {
    RelayWindow window;
    std::vector<HWND> controls = ChildControls(window.GetHWND());
    MessageBoxWatcher boxes(0, L"Error");
    FileDialogAnswerer choose(browseTitle, invalid);
    Press(controls[browseButtonIndex]);
    choose.Finish();
    ASSERT_TRUE(boxes.WaitFor(1, 10000));
    EXPECT_EQ(boxes.Seen()[0].caption, L"Error");
    EXPECT_EQ(boxes.Seen()[0].text, L"Invalid DSP Plugin!");
    EXPECT_EQ(EngineState().dspModule, nullptr);
    EXPECT_EQ(CallNames(ReadRecordedCalls(recorder)), (std::vector<std::string>{"Init", "Quit", "Detach"}));

    Press(controls[configButtonIndex]);  // no plug-in: nothing happens
    CloseAndDrain(window.GetHWND());
  }
  EXPECT_EQ(CallNames(ReadRecordedCalls(recorder)), (std::vector<std::string>{"Init", "Quit", "Detach"}));
  std::vector<std::string> saved = SettingsLines(settingsPath.Text());
  ASSERT_GE(saved.size(), 2u);
  EXPECT_EQ(saved[1], "dsplib=" + Narrow(recorder)) << "the next run loads the plug-in stored before";
}

}  // namespace
