// Kept apart from the other utilities: the report tool links this and KString only.
#include "framework/ModuleDirectory.h"

#include <cstdlib>

#include "framework/KUtilities.h"

void CutToDirectory(wchar_t* path) {
  int end = lstrlenW(path);
  if (end == 0) return;
  int i = end - 1;
  while (i > 0 && path[i] != L'\\') --i;
  path[i] = 0;
}

KString ModuleDirectory() {
  const DWORD bufferLength = 520;  // the program's path buffer, terminator included
  wchar_t* buffer = static_cast<wchar_t*>(std::calloc(bufferLength, sizeof(wchar_t)));
  GetModuleFileNameW(nullptr, buffer, bufferLength);
  buffer[bufferLength - 1] = 0;  // older systems leave a cut path unterminated
  CutToDirectory(buffer);
  KString directory(buffer);
  std::free(buffer);
  return directory;
}
