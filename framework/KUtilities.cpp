#include "framework/KUtilities.h"

#include <commdlg.h>

#include <vector>

#include "framework/KComponents.h"
#include "framework/KRuntime.h"

KFont::KFont(HFONT handle, bool owns) : fontHandle(handle), ownsHandle(owns) {}

HFONT KFont::Handle() { return fontHandle; }

KFont::~KFont() {
  if (ownsHandle) DeleteObject(fontHandle);
}

KIcon::KIcon() : iconHandle(nullptr), moduleInstance(GetFrameworkRegistry()->GetModuleInstance()) {}

KIcon::~KIcon() {
  if (iconHandle) DestroyIcon(iconHandle);
}

void KIcon::LoadResourceIcon(int resourceNumber, int size) {
  if (iconHandle) DestroyIcon(iconHandle);
  iconHandle = static_cast<HICON>(LoadImageW(moduleInstance, MAKEINTRESOURCEW(resourceNumber), IMAGE_ICON, size,
                                             size, size ? 0 : LR_DEFAULTSIZE));
}

KIcon& KIcon::operator=(KIcon&& other) {
  if (this == &other) return *this;
  if (iconHandle) DestroyIcon(iconHandle);
  iconHandle = other.iconHandle;
  moduleInstance = other.moduleInstance;
  other.iconHandle = nullptr;
  return *this;
}

// The record the dialog is given must be the full one, with the members
// that came after the old 76-byte layout.
static_assert(sizeof(OPENFILENAMEW) == 88, "OPENFILENAMEW is the 88-byte record on 32-bit Windows");

bool ChooseFileToOpen(KWindow* owner, const KString& title, const wchar_t* filter, KString& chosenPath) {
  const DWORD nameLength = 520;  // two MAX_PATH paths' worth, terminator included
  std::vector<wchar_t> name(nameLength, L'\0');  // no initial file name
  OPENFILENAMEW record = {};
  record.lStructSize = sizeof(record);
  record.hwndOwner = owner ? owner->GetHWND() : nullptr;
  record.lpstrFilter = filter;
  record.lpstrFile = name.data();
  record.nMaxFile = nameLength;
  record.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  record.lpstrTitle = title.Text();
  if (!GetOpenFileNameW(&record)) return false;
  chosenPath = name.data();
  return true;
}
