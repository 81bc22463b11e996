// The two kernel calls that give and take back the ring's memory blocks, as a
// table: the kernel's in the program; in the tests a counting one that can
// also be told to refuse an allocation.
#pragma once

#include <windows.h>

struct GlobalMemoryApi {
  HGLOBAL(WINAPI* globalAlloc)(UINT flags, SIZE_T bytes);
  HGLOBAL(WINAPI* globalFree)(HGLOBAL block);
};

// The table of the real kernel32 functions.
const GlobalMemoryApi& KernelGlobalMemoryApi();
