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

// Loads at the system's default icon size; none is stored when the module
// has no such icon. Each object loads once: an earlier icon is not destroyed.
void KIcon::LoadResourceIcon(int resourceNumber) {
  iconHandle = static_cast<HICON>(
      LoadImageW(moduleInstance, MAKEINTRESOURCEW(resourceNumber), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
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
