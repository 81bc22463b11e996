#include "framework/KUtilities.h"

#include <cstdlib>

// Kept apart from the other utilities: the report tool links this and KString only.
KString ModuleDirectory() {
  const DWORD bufferLength = 520;  // the program's path buffer, terminator included
  wchar_t* buffer = static_cast<wchar_t*>(std::calloc(bufferLength, sizeof(wchar_t)));
  GetModuleFileNameW(nullptr, buffer, bufferLength);
  buffer[bufferLength - 1] = 0;
  int end = lstrlenW(buffer);
  if (end > 0) {
    int i = end - 1;
    while (i > 0 && buffer[i] != L'\\') --i;
    buffer[i] = 0;
  }
  KString directory(buffer);
  std::free(buffer);
  return directory;
}
