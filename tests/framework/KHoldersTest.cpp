#include "framework/KHolders.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace {

HANDLE NewEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

bool IsLiveHandle(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != FALSE;
}

TEST(KKernelHandle, ClosesItsHandleWhenItLeavesScope) {
  HANDLE event = NewEvent();
  ASSERT_TRUE(IsLiveHandle(event));
  { KKernelHandle holder(event); }
  EXPECT_FALSE(IsLiveHandle(event));
}

TEST(KKernelHandle, CloseReportsWhetherCloseHandleSucceeded) {
  HANDLE closable = NewEvent();
  KKernelHandle closableHolder(closable);
  EXPECT_TRUE(closableHolder.Close());
  EXPECT_FALSE(IsLiveHandle(closable));

  // CloseHandle refuses a handle protected from closing.
  HANDLE guarded = NewEvent();
  ASSERT_TRUE(SetHandleInformation(guarded, HANDLE_FLAG_PROTECT_FROM_CLOSE, HANDLE_FLAG_PROTECT_FROM_CLOSE));
  KKernelHandle guardedHolder(guarded);
  EXPECT_FALSE(guardedHolder.Close());
  EXPECT_EQ(guardedHolder.Get(), nullptr) << "given up all the same, never closed twice";
  ASSERT_TRUE(IsLiveHandle(guarded));
  SetHandleInformation(guarded, HANDLE_FLAG_PROTECT_FROM_CLOSE, 0);
  CloseHandle(guarded);
}

TEST(KKernelHandle, TakesNullAndInvalidHandleValueForNone) {
  for (HANDLE none : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    KKernelHandle holder(none);
    EXPECT_FALSE(holder.IsOpen());
    EXPECT_TRUE(holder.Close()) << "nothing to close is no failure";
  }
}

TEST(KKernelHandle, AMovedFromHolderLeavesTheHandleOpen) {
  HANDLE event = NewEvent();
  std::optional<KKernelHandle> first(std::in_place, event);
  KKernelHandle second(std::move(*first));
  first.reset();
  EXPECT_TRUE(IsLiveHandle(event));
  EXPECT_EQ(second.Get(), event);
}

TEST(KKernelHandle, AHolderMovedIntoClosesWhatItHeldAndTakesTheOther) {
  HANDLE old = NewEvent();
  HANDLE moved = NewEvent();
  KKernelHandle holder(old);
  KKernelHandle other(moved);
  holder = std::move(other);
  EXPECT_FALSE(IsLiveHandle(old));
  EXPECT_EQ(holder.Get(), moved);
  EXPECT_FALSE(other.IsOpen()) << "the handle has one owner";
  EXPECT_TRUE(IsLiveHandle(moved));
}

// Stand-ins for GlobalAlloc and GlobalFree that count, and refuse when told.
bool refuseAllocation = false;
int allocations = 0;
int frees = 0;
HGLOBAL lastAllocated = nullptr;
HGLOBAL lastFreed = nullptr;

HGLOBAL WINAPI CountedAlloc(UINT flags, SIZE_T bytes) {
  if (refuseAllocation) return nullptr;
  allocations += 1;
  return lastAllocated = GlobalAlloc(flags, bytes);
}

HGLOBAL WINAPI CountedFree(HGLOBAL block) {
  frees += 1;
  lastFreed = block;
  return GlobalFree(block);
}

class KLockedGlobalBlockTest : public testing::Test {
 protected:
  void SetUp() override {
    refuseAllocation = false;
    allocations = frees = 0;
    lastAllocated = lastFreed = nullptr;
  }
};

TEST_F(KLockedGlobalBlockTest, FreesThroughTheGivenCallExactlyOnce) {
  const struct {
    const char* name;
    bool refused;
    UINT flags;
    SIZE_T bytes;
    bool locked;
    int freesWhileHeld;
  } cases[] = {
      {"granted", false, GMEM_MOVEABLE | GMEM_SHARE, 64, true, 0},
      {"refused", true, GMEM_MOVEABLE, 64, false, 0},
      // A moveable block of no bytes is a discarded one, which cannot be locked.
      {"unlockable", false, GMEM_MOVEABLE, 0, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    refuseAllocation = c.refused;
    {
      KLockedGlobalBlock block(c.flags, c.bytes, CountedAlloc, CountedFree);
      EXPECT_EQ(block.Get() != nullptr, c.locked);
      EXPECT_EQ(frees, c.freesWhileHeld);
    }
    EXPECT_EQ(frees, allocations);
    EXPECT_EQ(lastFreed, lastAllocated);
  }
}

TEST_F(KLockedGlobalBlockTest, AMovedFromBlockFreesNothing) {
  std::optional<KLockedGlobalBlock> first(std::in_place, GMEM_MOVEABLE, 16, CountedAlloc, CountedFree);
  void* memory = first->Get();
  ASSERT_NE(memory, nullptr);
  KLockedGlobalBlock second(std::move(*first));
  first.reset();
  EXPECT_EQ(frees, 0);
  EXPECT_EQ(second.Get(), memory);
}

TEST(KLoadedModule, FreesItsModuleWhenItLeavesScope) {
  const wchar_t* unusedLibrary = L"msacm32.dll";
  ASSERT_EQ(GetModuleHandleW(unusedLibrary), nullptr) << "no other reference may keep it loaded";
  {
    KLoadedModule module(LoadLibraryW(unusedLibrary));
    ASSERT_NE(module.Get(), nullptr);
    EXPECT_EQ(GetModuleHandleW(unusedLibrary), module.Get());
  }
  EXPECT_EQ(GetModuleHandleW(unusedLibrary), nullptr);
}

TEST(KLoadedModule, AReleasedModuleStaysLoadedForItsNewOwner) {
  const wchar_t* unusedLibrary = L"msacm32.dll";
  ASSERT_EQ(GetModuleHandleW(unusedLibrary), nullptr) << "no other reference may keep it loaded";
  HMODULE released = nullptr;
  {
    KLoadedModule module(LoadLibraryW(unusedLibrary));
    released = module.Release();
    EXPECT_EQ(module.Get(), nullptr);
  }
  ASSERT_NE(released, nullptr);
  EXPECT_EQ(GetModuleHandleW(unusedLibrary), released);
  FreeLibrary(released);
  EXPECT_EQ(GetModuleHandleW(unusedLibrary), nullptr);
}

// A holder given another's module frees the one it held and keeps the new
// one loaded until it goes itself; the holder it came from frees nothing.
TEST(KLoadedModule, AModuleMovedInFreesTheOneHeldBefore) {
  const wchar_t* first = L"msacm32.dll";
  const wchar_t* second = L"sensapi.dll";
  ASSERT_EQ(GetModuleHandleW(first), nullptr) << "no other reference may keep it loaded";
  ASSERT_EQ(GetModuleHandleW(second), nullptr) << "no other reference may keep it loaded";
  {
    KLoadedModule held(LoadLibraryW(first));
    ASSERT_NE(held.Get(), nullptr);
    {
      KLoadedModule incoming(LoadLibraryW(second));
      ASSERT_NE(incoming.Get(), nullptr);
      held = std::move(incoming);
      EXPECT_EQ(incoming.Get(), nullptr);
    }
    EXPECT_EQ(GetModuleHandleW(first), nullptr);
    EXPECT_EQ(GetModuleHandleW(second), held.Get());
    held = KLoadedModule(nullptr);
    EXPECT_EQ(GetModuleHandleW(second), nullptr);
  }
}

class CountingUnknown : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override {
    releases += 1;
    return 1;
  }
  int releases = 0;
};

TEST(KComPointer, ReleasesTheObjectACallStoredInItOnce) {
  CountingUnknown object;
  {
    KComPointer<IUnknown> holder;
    IUnknown** address = holder.EmptyAddress();
    ASSERT_NE(address, nullptr);
    *address = &object;
    EXPECT_EQ(holder.EmptyAddress(), nullptr) << "a second call would overwrite the reference";
    EXPECT_EQ(holder.Get(), &object);
    EXPECT_EQ(object.releases, 0);
  }
  EXPECT_EQ(object.releases, 1);
}

// A holder moved out of (returned from a function, say) holds nothing: the
// object is released once, by the holder it moved to.
TEST(KComPointer, AMovedHolderLeavesTheReleaseToItsNewOwner) {
  CountingUnknown object;
  {
    KComPointer<IUnknown> first;
    *first.EmptyAddress() = &object;
    KComPointer<IUnknown> second(std::move(first));
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_NE(first.EmptyAddress(), nullptr) << "the moved-out holder takes a new object";
    EXPECT_EQ(second.Get(), &object);
    EXPECT_EQ(object.releases, 0);
  }
  EXPECT_EQ(object.releases, 1);
}

// Sees what goes back to the task allocator: oleaut32 hands a long BSTR
// back to it at once, where it may keep a short one in a cache of its own.
class TaskMemoryWatch : public IMallocSpy {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    *object = (id == __uuidof(IUnknown) || id == __uuidof(IMallocSpy)) ? this : nullptr;
    return *object ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T bytes) override { return bytes; }
  void* STDMETHODCALLTYPE PostAlloc(void* block) override { return lastAllocated = block; }
  void* STDMETHODCALLTYPE PreFree(void* block, BOOL) override {
    if (block && block == lastAllocated) freesOfLast += 1;
    return block;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* block, SIZE_T bytes, void** passed, BOOL) override {
    *passed = block;
    return bytes;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* block, BOOL) override { return block; }
  void* STDMETHODCALLTYPE PreGetSize(void* block, BOOL) override { return block; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T bytes, BOOL) override { return bytes; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* block, BOOL) override { return block; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int allocatedHere) override { return allocatedHere; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}

  void* lastAllocated = nullptr;
  int freesOfLast = 0;
};

TEST(KBstr, FreesItsStringWhenItLeavesScope) {
  TaskMemoryWatch watch;
  ASSERT_EQ(CoRegisterMallocSpy(&watch), S_OK);
  const std::wstring text(100000, L'x');
  {
    KBstr copy(text.c_str());
    ASSERT_NE(copy.Get(), nullptr);
    EXPECT_EQ(SysStringLen(copy.Get()), text.size());
    EXPECT_EQ(watch.freesOfLast, 0);
  }
  EXPECT_EQ(watch.freesOfLast, 1);
  CoRevokeMallocSpy();
}

TEST(KMenuHandle, DestroysItsMenuWhenItLeavesScope) {
  HMENU menu = CreatePopupMenu();
  ASSERT_NE(menu, nullptr);
  {
    KMenuHandle held(menu);
    EXPECT_TRUE(IsMenu(held.Get()));
  }
  EXPECT_FALSE(IsMenu(menu));
}

bool HeldByAnotherThread(CRITICAL_SECTION& section) {
  bool entered = false;
  std::thread([&] {
    entered = TryEnterCriticalSection(&section) != FALSE;
    if (entered) LeaveCriticalSection(&section);
  }).join();
  return !entered;
}

TEST(KCriticalSectionGuard, HoldsTheSectionOnlyWhenLockingAndOnlyWhileItLives) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  for (bool locking : {true, false}) {
    SCOPED_TRACE(locking ? "locking" : "not locking");
    {
      KCriticalSectionGuard guard(section, locking);
      EXPECT_EQ(HeldByAnotherThread(section), locking);
    }
    EXPECT_FALSE(HeldByAnotherThread(section));
  }
  DeleteCriticalSection(&section);
}

}  // namespace
