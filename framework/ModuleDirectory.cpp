// Kept apart from the other utilities: the report tool links this and KString only.
#include "framework/ModuleDirectory.h"

#include <algorithm>
#include <vector>

void CutToDirectory(wchar_t* path) {
  int end = lstrlenW(path);
  if (end == 0) return;
  int i = end - 1;
  while (i > 0 && path[i] != L'\\') --i;
  path[i] = 0;
}

KString ModuleDirectoryFrom(ModulePathCall modulePath) {
  const DWORD firstCapacity = 520;   // terminator included; enough for nearly every path
  const DWORD longestPath = 32768;   // the longest path Windows knows, terminator included
  for (DWORD capacity = firstCapacity;; capacity = std::min(2 * capacity, longestPath)) {
    std::vector<wchar_t> buffer(capacity, L'\0');
    const DWORD length = modulePath(nullptr, buffer.data(), capacity);
    if (length == 0) return KString();
    // A path that fills the whole buffer was cut: try again with more room.
    if (length < capacity) {
      CutToDirectory(buffer.data());
      return KString(buffer.data());
    }
    if (capacity == longestPath) return KString();
  }
}

KString ModuleDirectory() { return ModuleDirectoryFrom(GetModuleFileNameW); }
