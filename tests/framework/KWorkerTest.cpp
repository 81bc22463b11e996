#include "framework/KThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

const HANDLE currentThreadPseudoHandle = reinterpret_cast<HANDLE>(-2);

// Polls `condition` every millisecond for up to `timeoutMs`.
template <typename Condition>
bool Eventually(Condition condition, DWORD timeoutMs) {
  DWORD started = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - started > timeoutMs) return false;
    Sleep(1);
  }
  return true;
}

// A body that keeps to the contract: passes until asked to stop, then clears running.
class PassCountingWorker : public KWorker {
 public:
  void Run() override {
    handleAtEntry = GetThreadHandle();
    currentThreadAtEntry = GetCurrentThread();
    stopRequestedAtEntry = StopRequested();
    while (!StopRequested()) {
      passes.fetch_add(1);
      Sleep(1);
    }
    ClearRunning();
  }
  std::atomic<int> passes{0};
  std::atomic<HANDLE> handleAtEntry{nullptr};
  std::atomic<HANDLE> currentThreadAtEntry{nullptr};
  std::atomic<bool> stopRequestedAtEntry{true};
};

TEST(KWorker, NewWorkerIsIdleWithoutHandle) {
  PassCountingWorker worker;
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_EQ(worker.GetThreadHandle(), nullptr);
}

TEST(KWorker, RunsTheBodyUntilAskedToStopAndCanStartAgain) {
  PassCountingWorker worker;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    int passesBefore = worker.passes.load();
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.IsRunning());
    ASSERT_TRUE(Eventually([&] { return worker.passes.load() > passesBefore + 3; }, 5000));
    EXPECT_TRUE(worker.IsRunning());
    worker.RequestStop();
    worker.WaitUntilFinished();
    EXPECT_FALSE(worker.IsRunning());
    int passesAtEnd = worker.passes.load();
    Sleep(20);
    EXPECT_EQ(worker.passes.load(), passesAtEnd) << "the body went on after it finished";
  }
}

TEST(KWorker, BodyFindsItsPseudoHandleStoredBeforeItRuns) {
  PassCountingWorker worker;
  ASSERT_TRUE(worker.Start());
  worker.RequestStop();
  worker.WaitUntilFinished();
  EXPECT_EQ(worker.handleAtEntry.load(), currentThreadPseudoHandle);
  EXPECT_EQ(worker.handleAtEntry.load(), worker.currentThreadAtEntry.load());
  EXPECT_EQ(worker.GetThreadHandle(), currentThreadPseudoHandle);
}

TEST(KWorker, StartClearsAStopRequestedBeforeIt) {
  PassCountingWorker worker;
  worker.RequestStop();
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(Eventually([&] { return worker.passes.load() > 0; }, 5000));
  EXPECT_FALSE(worker.stopRequestedAtEntry.load());
  worker.RequestStop();
  worker.WaitUntilFinished();
}

// A body that breaks the contract: it returns at once and leaves running set.
class ForgetfulWorker : public KWorker {
 public:
  void Run() override { returned = true; }
  void FinishLate() { ClearRunning(); }
  std::atomic<bool> returned{false};
};

TEST(KWorker, WaitUntilFinishedWaitsForTheBodyToClearRunning) {
  ForgetfulWorker worker;
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(Eventually([&] { return worker.returned.load(); }, 5000));
  EXPECT_TRUE(worker.IsRunning());

  std::atomic<bool> waitEnded{false};
  std::thread waiter([&] {
    worker.WaitUntilFinished();
    waitEnded = true;
  });
  Sleep(200);
  EXPECT_FALSE(waitEnded.load()) << "WaitUntilFinished returned while running was set";
  worker.FinishLate();
  EXPECT_TRUE(Eventually([&] { return waitEnded.load(); }, 5000));
  waiter.join();
}

}  // namespace
