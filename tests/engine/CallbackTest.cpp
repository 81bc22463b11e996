// The two device callbacks, called directly as the wave API's threads call them.
#include <gtest/gtest.h>

#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/EngineTestFixture.h"

namespace {

enum class Side { input, output };

struct CallbackCase {
  const char* name;
  Side side;
  bool running;
  UINT message;
  bool headerDone;  // false: the header goes without WHDR_DONE; the open/close messages pass none
  bool queued;
};

class CallbackTest : public EngineTest, public ::testing::WithParamInterface<CallbackCase> {};

TEST_P(CallbackTest, OnlyADoneHeaderWhileRunningIsCountedBackAndQueued) {
  const CallbackCase& call = GetParam();
  StartRelay(10, 256);
  if (!call.running) relayEngine.EndRunning();
  bool input = call.side == Side::input;
  WAVEHDR* header = input ? EngineState().input.headers[0] : EngineState().output.headers[0];
  const DWORD flagsAtTheDevice = header->dwFlags;
  header->dwFlags = call.headerDone ? WHDR_DONE | WHDR_PREPARED : WHDR_PREPARED;
  bool carriesHeader = call.message == WIM_DATA || call.message == WOM_DONE;
  DWORD_PTR parameter = carriesHeader ? reinterpret_cast<DWORD_PTR>(header) : 0;
  std::atomic<int>& pending = input ? EngineState().input.pending : EngineState().output.pending;
  KItemList<WAVEHDR>* queue = input ? EngineState().input.done.get() : EngineState().output.done.get();
  int pendingBefore = pending;
  size_t callsBefore = device.CallCount();

  if (input)
    RelayEngine::InputCallback(nullptr, call.message, 0, parameter, 0);
  else
    RelayEngine::OutputCallback(nullptr, call.message, 0, parameter, 0);

  EXPECT_EQ(pending, call.queued ? pendingBefore - 1 : pendingBefore);
  EXPECT_EQ(queue->GetCount(), call.queued ? 1 : 0);
  if (call.queued) {
    EXPECT_EQ(queue->GetAt(0), header);
  }
  EXPECT_TRUE(device.CallsSince(callsBefore).empty()) << "a callback calls no wave function";
  header->dwFlags = flagsAtTheDevice;  // as the device holds it, for the stop
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CallbackTest,
    ::testing::Values(
        CallbackCase{"InputDoneWhileRunning", Side::input, true, WIM_DATA, true, true},
        CallbackCase{"InputDoneWhileStopped", Side::input, false, WIM_DATA, true, false},
        CallbackCase{"InputNotDone", Side::input, true, WIM_DATA, false, false},
        CallbackCase{"InputOpenMessage", Side::input, true, WIM_OPEN, false, false},
        CallbackCase{"InputCloseMessage", Side::input, true, WIM_CLOSE, false, false},
        CallbackCase{"InputGivenThePlaybackMessage", Side::input, true, WOM_DONE, true, false},
        CallbackCase{"OutputDoneWhileRunning", Side::output, true, WOM_DONE, true, true},
        CallbackCase{"OutputDoneWhileStopped", Side::output, false, WOM_DONE, true, false},
        CallbackCase{"OutputNotDone", Side::output, true, WOM_DONE, false, false},
        CallbackCase{"OutputOpenMessage", Side::output, true, WOM_OPEN, false, false},
        CallbackCase{"OutputCloseMessage", Side::output, true, WOM_CLOSE, false, false},
        CallbackCase{"OutputGivenTheCaptureMessage", Side::output, true, WIM_DATA, true, false}),
    [](const ::testing::TestParamInfo<CallbackCase>& info) { return std::string(info.param.name); });

}  // namespace
