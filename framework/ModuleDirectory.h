// The cutting rule behind ModuleDirectory (KUtilities.h), kept apart so that
// it can be tried on any path, not only on the running program's.
#pragma once

// Cuts a NUL-terminated path in place to its directory: a NUL goes at its
// last backslash, or at its first character when it holds none.
void CutToDirectory(wchar_t* path);
