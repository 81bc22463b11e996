// KTicker on a real frame: ticks arrive through the frame's routing at the
// timer's period, Start and Stop touch the platform timer only when they
// should, and a destroyed timer is never reached again.
#include <gtest/gtest.h>
#include <windows.h>

#include "framework/KRuntime.h"
#include "framework/KTicker.h"
#include "tests/framework/TestFrame.h"
#include "tests/support/TestSupport.h"

namespace {

class TickCounter : public KTickerListener {
 public:
  void TickerElapsed(KTicker* ticker) override {
    ++ticks;
    last = ticker;
  }
  int ticks = 0;
  KTicker* last = nullptr;
};

// WM_TIMER messages with `id` that reach the window's queue within the time;
// they are taken off the queue, so nothing handles them.
int QueuedTimerMessages(HWND window, UINT id, DWORD milliseconds) {
  int seen = 0;
  DWORD start = GetTickCount();
  do {
    MSG msg;
    while (PeekMessageW(&msg, window, WM_TIMER, WM_TIMER, PM_REMOVE))
      if (msg.wParam == id) ++seen;
    Sleep(5);
  } while (GetTickCount() - start < milliseconds);
  return seen;
}

class TickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frame.Create());
    ticker.AttachWindow(&frame);
    ticker.SetListener(&counter);
  }

  TestFrame frame;  // outlives the timer, whose destructor asks it for its handle
  TickCounter counter;
  KTicker ticker;
};

TEST_F(TickerTest, StartsWithOneSecondAndTheNextId) {
  KTicker next;
  EXPECT_EQ(ticker.GetPeriod(), 1000);
  EXPECT_FALSE(ticker.IsActive());
  EXPECT_GE(ticker.GetId(), 1001u);
  EXPECT_EQ(next.GetId(), ticker.GetId() + 1);
  EXPECT_EQ(GetFrameworkRegistry()->FindTimer(ticker.GetId()), &ticker);
}

TEST_F(TickerTest, TicksAtItsPeriodUntilStopped) {
  ticker.SetPeriod(50);
  ticker.Start();
  EXPECT_TRUE(ticker.IsActive());
  PumpMessages(600);
  // About 12 ticks; a loaded machine delivers fewer, a catching-up one a few more.
  EXPECT_GE(counter.ticks, 5);
  EXPECT_LE(counter.ticks, 14);
  EXPECT_EQ(counter.last, &ticker);

  ticker.Stop();
  EXPECT_FALSE(ticker.IsActive());
  int ticksAtStop = counter.ticks;
  PumpMessages(300);
  EXPECT_EQ(counter.ticks, ticksAtStop);
}

TEST_F(TickerTest, SecondStartKeepsTheFirstPlatformTimer) {
  ticker.SetPeriod(50);
  ticker.Start();
  ticker.SetPeriod(60000);  // a second SetTimer would put the next tick a minute away
  ticker.Start();
  PumpMessages(400);
  EXPECT_GE(counter.ticks, 3);
}

TEST_F(TickerTest, StopOfAnInactiveTimerKillsNoPlatformTimer) {
  SetTimer(frame.GetHWND(), ticker.GetId(), 50, nullptr);  // a timer with its id that it did not set
  ticker.Stop();
  EXPECT_FALSE(ticker.IsActive());
  PumpMessages(400);
  EXPECT_GE(counter.ticks, 3);
  KillTimer(frame.GetHWND(), ticker.GetId());
}

TEST_F(TickerTest, StartNeedsAWindowWithAHandle) {
  KTicker unattached;
  unattached.Start();
  EXPECT_FALSE(unattached.IsActive());
  TestFrame notCreated;
  unattached.AttachWindow(&notCreated);
  unattached.Start();
  EXPECT_FALSE(unattached.IsActive());
}

TEST_F(TickerTest, DestroyedTimerIsKilledAndNeverReachedAgain) {
  KTicker* doomed = new KTicker;
  doomed->AttachWindow(&frame);
  doomed->SetListener(&counter);
  doomed->SetPeriod(20);
  doomed->Start();
  UINT id = doomed->GetId();
  delete doomed;

  EXPECT_EQ(GetFrameworkRegistry()->FindTimer(id), nullptr);
  EXPECT_EQ(QueuedTimerMessages(frame.GetHWND(), id, 200), 0) << "the platform timer was killed";
  SendMessageW(frame.GetHWND(), WM_TIMER, id, 0);
  EXPECT_EQ(counter.ticks, 0);
  EXPECT_EQ(GetFrameworkRegistry()->FindTimer(ticker.GetId()), &ticker) << "other timers keep their slots";
}

}  // namespace
