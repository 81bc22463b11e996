// The three kernel calls of the relay thread's wake-up, as a table: the
// kernel's in the program; in the tests one that records the relay thread's
// waits and can be told to refuse the event.
#pragma once

#include <windows.h>

struct WakeEventApi {
  HANDLE(WINAPI* createEvent)(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                              LPCWSTR name);
  BOOL(WINAPI* setEvent)(HANDLE event);
  DWORD(WINAPI* waitForSingleObject)(HANDLE object, DWORD milliseconds);
};

// The table of the real kernel32 functions.
const WakeEventApi& KernelWakeEventApi();
