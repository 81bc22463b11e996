// Framework utilities: font and icon holders and the open-file dialog.
#pragma once

#include <windows.h>

#include "framework/KString.h"

class KWindow;

// Holds one font handle; the shared default font does not own its handle.
class KFont {
 public:
  KFont(HFONT handle, bool ownsHandle);
  virtual HFONT Handle();
  virtual ~KFont();
  KFont(const KFont&) = delete;
  KFont& operator=(const KFont&) = delete;

 private:
  HFONT fontHandle;
  bool ownsHandle;
};

// Holds one icon loaded from the program's resources and destroys it.
class KIcon {
 public:
  KIcon();
  virtual ~KIcon();
  void LoadResourceIcon(int resourceNumber);
  HICON Handle() const { return iconHandle; }
  KIcon(const KIcon&) = delete;
  KIcon& operator=(const KIcon&) = delete;

 private:
  HICON iconHandle;
  HINSTANCE moduleInstance;
};

// Holds one cursor handle; nothing in the programs makes one yet.
class KCursorShape {
 public:
  explicit KCursorShape(HCURSOR handle) : cursorHandle(handle) {}
  HCURSOR Handle() const { return cursorHandle; }

 private:
  HCURSOR cursorHandle;
};

// Shows the open-file dialog; true and `chosenPath` set when a file was chosen.
// `filter` is a platform filter list (pairs of NUL-terminated texts, ended by
// an extra NUL). A cancel leaves `chosenPath` untouched.
bool ChooseFileToOpen(KWindow* owner, const KString& title, const wchar_t* filter, KString& chosenPath);
