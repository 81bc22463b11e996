// Logoff and shutdown: the window is told the session ends and closes as a
// close does (the relay stopped, the plug-in ended, the settings saved),
// relaying or not, and shows no box even when the save fails or a device
// refuses its close: nobody would answer it, and the session would wait.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/RelayEngine.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/FakeWaveDevice.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/window/WindowTestSupport.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"

namespace {

struct SessionEndCase {
  const char* name;
  bool relaying;
  bool saveFails;      // a folder stands where the settings file goes
  bool resetRefused;   // the input's reset fails: it holds its buffers and refuses its close
};

void PrintTo(const SessionEndCase& c, std::ostream* out) { *out << c.name; }

class SessionEnd : public ::testing::TestWithParam<SessionEndCase> {
 protected:
  void SetUp() override { settingsPath = directory.File(L"config.ini").c_str(); }
  void TearDown() override { ForgetReleasedPlugin(); }

  ScratchDirectory directory{L"sonvire session end"};
  FakeWaveDevice device;
  ScriptedDeviceList devices{NoWaveDevices, nullptr, NoWaveDevices, nullptr, FakeWaveDevice::Api()};
};

TEST_P(SessionEnd, ClosesAsACloseDoesWithoutABox) {
  const SessionEndCase& c = GetParam();
  if (c.saveFails) {
    ASSERT_TRUE(CreateDirectoryW(settingsPath.Text(), nullptr));
  }
  const std::wstring recorder = PlaceRecorder(directory);
  MessageBoxWatcher boxes;
  RelayWindow window;
  window.UsePlugin(recorder.c_str());
  if (c.relaying) window.ButtonPressed(window.StartButton());
  ASSERT_EQ(EngineState().running, c.relaying);
  if (c.resetRefused) device.RefuseCall("waveInReset", 0, MMSYSERR_ERROR);

  EXPECT_TRUE(SendMessageW(window.GetHWND(), WM_QUERYENDSESSION, 0, 0)) << "the session may end";
  EXPECT_TRUE(IsWindow(window.GetHWND())) << "nothing is done before the session ends";
  SendMessageW(window.GetHWND(), WM_ENDSESSION, TRUE, 0);
  PumpMessages(200);

  EXPECT_FALSE(IsWindow(window.GetHWND()));
  EXPECT_FALSE(EngineState().running);
  EXPECT_EQ(device.InputOpen(), c.resetRefused);
  EXPECT_FALSE(device.OutputOpen());
  EXPECT_EQ(CallNames(ReadRecordedCalls(recorder)), (std::vector<std::string>{"Init", "Quit", "Detach"}));
  EXPECT_TRUE(boxes.Seen().empty());
  if (!c.saveFails) {
    const std::vector<std::string> saved = SettingsLines(settingsPath.Text());
    EXPECT_NE(std::find(saved.begin(), saved.end(), "buffercount=60"), saved.end());
  }
  if (c.resetRefused) {  // the device lets go at last
    ASSERT_EQ(FakeWaveDevice::Api().inReset(EngineState().input.device), MMSYSERR_NOERROR);
    ASSERT_EQ(FakeWaveDevice::Api().inClose(EngineState().input.device), MMSYSERR_NOERROR);
    EngineState().keptMemory.clear();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SessionEnd,
                         ::testing::Values(SessionEndCase{"Stopped", false, false, false},
                                           SessionEndCase{"Relaying", true, false, false},
                                           SessionEndCase{"RelayingAndTheSaveFails", true, true, false},
                                           SessionEndCase{"RelayingAndADeviceRefusesItsClose", true, false, true}),
                         [](const ::testing::TestParamInfo<SessionEndCase>& info) {
                           return std::string(info.param.name);
                         });

// A session that does not end after all leaves the window as it was.
TEST(SessionEndCancelled, LeavesTheWindowAsItWas) {
  ScratchDirectory directory{L"sonvire session kept"};
  settingsPath = directory.File(L"config.ini").c_str();
  ScriptedDeviceList devices{NoWaveDevices, nullptr, NoWaveDevices, nullptr};
  RelayWindow window;
  SendMessageW(window.GetHWND(), WM_QUERYENDSESSION, 0, 0);
  SendMessageW(window.GetHWND(), WM_ENDSESSION, FALSE, 0);
  EXPECT_TRUE(IsWindow(window.GetHWND()));
  EXPECT_FALSE(FileExists(settingsPath.Text()));
  CloseAndDrain(window.GetHWND());
}

}  // namespace
