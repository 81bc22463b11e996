// "C" pressed while relaying through the machine's wave devices: the
// plug-in's Config runs on the window's thread while its ModifySamples runs
// on the relay thread.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/RelayEngine.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/window/WindowTestSupport.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"

namespace {

TEST(RelayWindowRelaying, ConfigRunsOnTheWindowThreadWhileTheRelayThreadModifiesSamples) {
  ScratchDirectory directory(L"sonvire relaying");
  settingsPath = directory.File(L"config.ini").c_str();
  std::wstring recorder = directory.File(L"recorder.dll");
  ASSERT_TRUE(CopyFileTo(FixturePath(L"dsp-recorder.dll"), recorder));
  char path[MAX_PATH];
  WideCharToMultiByte(CP_ACP, 0, recorder.c_str(), -1, path, MAX_PATH, nullptr, nullptr);
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(),
                            std::string("[sonvire]\r\nbuffercount=20\r\nbuffersize=512\r\ndsplib=") + path + "\r\n"));
  {
    RelayWindow window;
    std::vector<HWND> controls = ChildControls(window.GetHWND());
    Press(controls[startButtonIndex]);
    ASSERT_EQ(WindowText(controls[startButtonIndex]), L"Stop") << "the devices did not open";
    PumpMessages(1500);
    Press(controls[configButtonIndex]);
    PumpMessages(1500);
    Press(controls[startButtonIndex]);
    EXPECT_EQ(WindowText(controls[startButtonIndex]), L"Start");
    CloseAndDrain(window.GetHWND());
  }
  ForgetReleasedPlugin();
  std::vector<RecordedCall> calls = ReadRecordedCalls(recorder);
  auto config = std::find_if(calls.begin(), calls.end(), [](const RecordedCall& c) { return c.entry == "Config"; });
  ASSERT_NE(config, calls.end());
  EXPECT_EQ(config->threadId, GetCurrentThreadId());
  auto isModify = [](const RecordedCall& c) { return c.entry == "ModifySamples"; };
  auto firstModify = std::find_if(calls.begin(), calls.end(), isModify);
  ASSERT_NE(firstModify, calls.end());
  EXPECT_NE(firstModify->threadId, GetCurrentThreadId());
  EXPECT_GT(std::count_if(calls.begin(), config, isModify), 0) << "buffers were relayed before the press";
  EXPECT_GT(std::count_if(config, calls.end(), isModify), 0) << "and went on after it";
  for (const RecordedCall& call : calls) {
    if (!isModify(call)) continue;
    EXPECT_EQ(call.threadId, firstModify->threadId);
    EXPECT_EQ(call.values, (std::vector<unsigned long>{256, 16, 2, 44100}));
  }
}

}  // namespace
