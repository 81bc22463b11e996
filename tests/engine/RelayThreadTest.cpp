// The relay thread: its priority, its loop and its stop.
#include <gtest/gtest.h>

#include "engine/RelayThread.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/EngineTestFixture.h"

namespace {

class RelayThreadTest : public EngineTest {};

// Run on the test thread itself, with the stop requested before the first
// pass: it sets the priority of its own thread and returns.
class RelayThreadOnThisThread : public RelayThread {
 public:
  HANDLE GetThreadHandle() override { return GetCurrentThread(); }
};

TEST_F(RelayThreadTest, AStopBeforeTheFirstPassOnlySetsThePriority) {
  StartRelay(10, 256);
  ASSERT_TRUE(device.ReturnOldestInput());  // a pass would take this header
  size_t before = device.CallCount();
  RelayThreadOnThisThread thread;
  thread.RequestStop();
  thread.Run();
  int priority = GetThreadPriority(GetCurrentThread());
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(priority, THREAD_PRIORITY_TIME_CRITICAL);
  EXPECT_TRUE(device.CallsSince(before).empty());
  EXPECT_EQ(EngineState().input.done->GetCount(), 1);
  EXPECT_FALSE(thread.IsRunning());
}

// Polls `done` for up to `timeoutMs`: the relay thread works on its own time.
template <typename Condition>
bool WaitUntil(Condition done, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(1);
  }
  return true;
}

const DWORD generousMs = 10000;  // far above a pass; only a hang reaches it

// The test thread plays both devices' callback threads; the relay thread
// relays what they hand back.
TEST_F(RelayThreadTest, TheThreadRelaysReturnedBuffersUntilStopped) {
  const int count = 10;
  StartRelay(count, 256);
  RelayThread* relayThread = new RelayThread;
  ASSERT_TRUE(relayThread->Start());

  const int half = count / 2;
  auto writes = [&] { return IndicesOf(device.Calls(), "waveOutWrite").size(); };
  for (int k = 0; k < 2 * count; ++k) {
    FillCapture(InputIndex(device.QueuedInput().front()), k);
    ASSERT_TRUE(device.ReturnOldestInput());
    // Re-armed, and written out (once the first batch is due).
    size_t expectedWrites = k < half - 1 ? 0 : k + 1;
    ASSERT_TRUE(WaitUntil([&] { return static_cast<int>(device.QueuedInput().size()) == half &&
                                       writes() == expectedWrites; },
                          generousMs))
        << "capture " << k << " was not relayed";
    while (device.ReturnOldestOutput()) {
    }
    ASSERT_TRUE(WaitUntil([] { return EngineState().output.done->GetCount() == 0; }, generousMs))
        << "played headers of capture " << k << " were not taken back";
  }

  relayEngine.EndRunning();
  relayThread->RequestStop();
  relayThread->WaitUntilFinished();
  EXPECT_FALSE(relayThread->IsRunning());
  delete relayThread;

  std::vector<WaveCall> calls = device.Calls();
  std::vector<int> written = IndicesOf(calls, "waveOutWrite");
  ASSERT_EQ(written.size(), static_cast<size_t>(2 * count));
  for (int k = 0; k < 2 * count; ++k) EXPECT_EQ(written[k], k % count);
  EXPECT_EQ(IndicesOf(calls, "waveOutUnprepareHeader").size(), static_cast<size_t>(2 * count));
  EXPECT_EQ(EngineState().overflowCount, 0);
  EXPECT_EQ(EngineState().output.pending, 0);
  EXPECT_EQ(EngineState().input.pending, count / 2);
}

}  // namespace
