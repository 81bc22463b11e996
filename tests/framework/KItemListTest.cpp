#include "framework/KItemList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/KString.h"

namespace {

const int listStep = 1024;  // the step every list of the programs uses

// Distinct addresses to store: entry i of a list is &slots[i].
class KItemListTest : public testing::Test {
 protected:
  KItemListTest() : slots(4096) {}
  void Fill(KItemList<int>& list, int entries) {
    for (int i = 0; i < entries; ++i) ASSERT_TRUE(list.Append(&slots[i]));
  }
  // The entries left after the slots in `removed` were taken out, in order.
  void ExpectSlotsExcept(KItemList<int>& list, int entries, const std::vector<int>& removed) {
    int position = 0;
    for (int i = 0; i < entries; ++i) {
      bool wasRemoved = false;
      for (int r : removed) wasRemoved = wasRemoved || r == i;
      if (wasRemoved) continue;
      ASSERT_EQ(list.GetAt(position), &slots[i]) << "position " << position;
      ++position;
    }
    EXPECT_EQ(list.GetCount(), position);
  }
  std::vector<int> slots;
};

TEST_F(KItemListTest, GrowsOneStepPastItsRoomAndKeepsOrder) {
  KItemList<int> list(listStep, false);
  EXPECT_EQ(list.GetCapacity(), 1024);
  Fill(list, 1024);
  EXPECT_EQ(list.GetCapacity(), 1024);
  ASSERT_TRUE(list.Append(&slots[1024]));
  EXPECT_EQ(list.GetCapacity(), 2048);
  ExpectSlotsExcept(list, 1025, {});
}

TEST_F(KItemListTest, RemoveAtShrinksToTheSmallestStepAboveTheCount) {
  const struct {
    int entries;
    int index;
    int capacityAfter;
  } cases[] = {
      {1025, 0, 2048},     // 1024 left: a full step still needs a second one
      {1025, 1024, 2048},  // the last entry
      {1, 0, 1024},
      {1024, 500, 1024},
      {2049, 7, 3072},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entries << " entries, remove " << c.index);
    KItemList<int> list(listStep, false);
    Fill(list, c.entries);
    EXPECT_TRUE(list.RemoveAt(c.index));
    EXPECT_EQ(list.GetCapacity(), c.capacityAfter);
    ExpectSlotsExcept(list, c.entries, {c.index});
  }
}

TEST_F(KItemListTest, RemoveAtGivesBackRoomOnceTheCountDropsBelowAStep) {
  KItemList<int> list(listStep, false);
  Fill(list, 1026);
  ASSERT_TRUE(list.RemoveAt(0));
  ASSERT_TRUE(list.RemoveAt(0));
  EXPECT_EQ(list.GetCapacity(), 2048);
  ASSERT_TRUE(list.RemoveAt(0));
  EXPECT_EQ(list.GetCapacity(), 1024);
  ExpectSlotsExcept(list, 1026, {0, 1, 2});
}

TEST_F(KItemListTest, RemoveAtOutsideTheListChangesNothing) {
  KItemList<int> list(listStep, false);
  Fill(list, 3);
  EXPECT_FALSE(list.RemoveAt(-1));
  EXPECT_FALSE(list.RemoveAt(3));
  ExpectSlotsExcept(list, 3, {});
  KItemList<int> empty(listStep, false);
  EXPECT_FALSE(empty.RemoveAt(0));
  EXPECT_EQ(empty.GetCount(), 0);
}

TEST_F(KItemListTest, RemoveFirstShiftsDownWithoutReallocating) {
  KItemList<int> empty(listStep, false);
  empty.RemoveFirst();
  EXPECT_EQ(empty.GetCount(), 0);
  EXPECT_EQ(empty.GetCapacity(), 1024);

  KItemList<int> one(listStep, false);
  Fill(one, 1);
  one.RemoveFirst();
  EXPECT_EQ(one.GetCount(), 0);
  EXPECT_EQ(one.GetAt(0), nullptr);

  KItemList<int> grown(listStep, false);
  Fill(grown, 1025);
  grown.RemoveFirst();
  EXPECT_EQ(grown.GetCapacity(), 2048);
  ExpectSlotsExcept(grown, 1025, {0});
}

TEST_F(KItemListTest, GetAtAnswersNoneOutsideTheList) {
  KItemList<int> list(listStep, false);
  EXPECT_EQ(list.GetAt(0), nullptr);
  Fill(list, 3);
  EXPECT_EQ(list.GetAt(-1), nullptr);
  EXPECT_EQ(list.GetAt(3), nullptr);
  EXPECT_EQ(list.GetAt(2), &slots[2]);
}

TEST_F(KItemListTest, IndexOfFindsTheFirstPosition) {
  KItemList<int> list(listStep, false);
  list.Append(&slots[5]);
  list.Append(&slots[6]);
  list.Append(&slots[5]);
  EXPECT_EQ(list.IndexOf(&slots[5]), 0);
  EXPECT_EQ(list.IndexOf(&slots[6]), 1);
  EXPECT_EQ(list.IndexOf(&slots[7]), -1);
}

// Counts its destructions; the list deletes it through KString's virtual destructor.
class CountedString : public KString {
 public:
  CountedString(const wchar_t* text, int* destroyed) : KString(text), destroyed(destroyed) {}
  ~CountedString() override { ++*destroyed; }

 private:
  int* destroyed;
};

TEST(KItemListDestroyAll, DestroysEachItemOnceAndStartsAgain) {
  const int items = 1500;  // past one step, so the array had grown
  int destroyed = 0;
  LONG blocksBefore = KString::LiveBlockCount();
  KItemList<KString> list(listStep, false);
  for (int i = 0; i < items; ++i) list.Append(new CountedString(L"item", &destroyed));
  list.Append(nullptr);
  list.DestroyAll();
  EXPECT_EQ(destroyed, items);
  EXPECT_EQ(KString::LiveBlockCount(), blocksBefore);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCapacity(), 1024);

  KString kept(L"after");
  EXPECT_TRUE(list.Append(&kept));
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetAt(0), &kept);
}

// The relay's pattern: wave callbacks append on several threads, one thread
// takes the oldest entry with GetAt(0) and RemoveFirst.
TEST(KItemListThreads, EveryAppendedPointerComesOutOnceInProducerOrder) {
  const int producers = 4;
  const int perProducer = 100000;
  // The relay's queues are bounded by its ring; bounding this one keeps
  // RemoveFirst's shifting cheap while still growing past one step.
  const int backlogLimit = 4 * listStep;
  const DWORD timeLimitMs = 60000;

  std::vector<char> slots(producers * perProducer);
  KItemList<char> queue(listStep, true);
  std::atomic<bool> abandon{false};
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < perProducer && !abandon.load(); ++i) {
        while (queue.GetCount() > backlogLimit && !abandon.load()) SwitchToThread();
        queue.Append(&slots[p * perProducer + i]);
      }
    });
  }

  std::vector<int> nextExpected(producers, 0);
  int received = 0;
  int outOfOrder = 0;
  DWORD started = GetTickCount();
  while (received < producers * perProducer) {
    if (GetTickCount() - started > timeLimitMs) break;
    if (queue.GetCount() == 0) {
      SwitchToThread();
      continue;
    }
    char* item = queue.GetAt(0);  // never none: nobody else removes
    if (!item) break;
    queue.RemoveFirst();
    int slot = static_cast<int>(item - slots.data());
    int producer = slot / perProducer;
    if (slot % perProducer != nextExpected[producer]) ++outOfOrder;
    nextExpected[producer] = slot % perProducer + 1;
    ++received;
  }
  abandon = true;
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(received, producers * perProducer);
  EXPECT_EQ(outOfOrder, 0);
  for (int p = 0; p < producers; ++p) EXPECT_EQ(nextExpected[p], perProducer) << "producer " << p;
  EXPECT_EQ(queue.GetCount(), 0);
}

}  // namespace
