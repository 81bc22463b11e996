#include "engine/GlobalMemoryApi.h"

namespace {

HGLOBAL WINAPI KernelGlobalAlloc(UINT flags, SIZE_T bytes) { return GlobalAlloc(flags, bytes); }
HGLOBAL WINAPI KernelGlobalFree(HGLOBAL block) { return GlobalFree(block); }

}  // namespace

const GlobalMemoryApi& KernelGlobalMemoryApi() {
  static const GlobalMemoryApi table = {KernelGlobalAlloc, KernelGlobalFree};
  return table;
}
