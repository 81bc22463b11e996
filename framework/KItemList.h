// KItemList: a growable array of pointers, optionally guarded by its own lock.
//
// Capacity grows by one step at a time (step is also the initial room), so a
// list that never holds more than `step` entries never reallocates. The
// relay's done-queues are thread-safe lists: every operation but GetCount is
// one critical section on the list's lock.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "framework/KHolders.h"

template <typename T>
class KItemList {
 public:
  KItemList(int step, bool threadSafe)
      : count(0), capacity(step), step(step),
        items(static_cast<T**>(std::malloc(sizeof(T*) * step))), threadSafe(threadSafe) {
    if (threadSafe) InitializeCriticalSection(&lock);
  }
  ~KItemList() {
    std::free(items);
    if (threadSafe) DeleteCriticalSection(&lock);
  }
  KItemList(const KItemList&) = delete;
  KItemList& operator=(const KItemList&) = delete;

  bool Append(T* item) {
    KCriticalSectionGuard guard(lock, threadSafe);
    if (count + 1 > capacity) {
      T** grown = static_cast<T**>(std::realloc(items, sizeof(T*) * (capacity + step)));
      if (!grown) return false;
      items = grown;
      capacity += step;
    }
    items[count] = item;
    count += 1;
    return true;
  }

  T* GetAt(int index) {
    KCriticalSectionGuard guard(lock, threadSafe);
    return (index >= 0 && index < count) ? items[index] : nullptr;
  }

  int IndexOf(const T* item) {
    KCriticalSectionGuard guard(lock, threadSafe);
    for (int i = 0; i < count; ++i)
      if (items[i] == item) return i;
    return -1;
  }

  // Shrinks to the smallest multiple of step above the new count.
  bool RemoveAt(int index) {
    KCriticalSectionGuard guard(lock, threadSafe);
    if (index < 0 || index >= count) return false;
    int newCount = count - 1;
    int newCapacity = (newCount / step + 1) * step;
    T** fresh = static_cast<T**>(std::malloc(sizeof(T*) * newCapacity));
    if (!fresh) return false;
    std::memcpy(fresh, items, sizeof(T*) * index);
    std::memcpy(fresh + index, items + index + 1, sizeof(T*) * (newCount - index));
    std::free(items);
    items = fresh;
    capacity = newCapacity;
    count = newCount;
    return true;
  }

  // Never allocates: the relay thread takes its oldest entry this way.
  void RemoveFirst() {
    KCriticalSectionGuard guard(lock, threadSafe);
    if (count <= 0) return;
    std::memmove(items, items + 1, sizeof(T*) * (count - 1));
    count -= 1;
  }

  // Deletes every entry, then starts again with one step of room.
  void DestroyAll() {
    KCriticalSectionGuard guard(lock, threadSafe);
    for (int i = 0; i < count; ++i) delete items[i];
    std::free(items);
    items = static_cast<T**>(std::malloc(sizeof(T*) * step));
    capacity = step;
    count = 0;
  }

  // One aligned 32-bit read without the lock: may be stale by the time it is used.
  int GetCount() const { return static_cast<const volatile int&>(count); }
  int GetCapacity() const { return capacity; }

 private:
  int count;
  int capacity;
  int step;
  T** items;
  CRITICAL_SECTION lock;
  bool threadSafe;
};
