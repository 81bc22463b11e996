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
  // Loads at `size` pixels square, or at the system's default icon size;
  // none is held when the module has no such icon. An icon held before is
  // destroyed.
  void LoadResourceIcon(int resourceNumber, int size = 0);
  HICON Handle() const { return iconHandle; }
  KIcon(const KIcon&) = delete;
  KIcon& operator=(const KIcon&) = delete;
  // Takes the other's icon, for a caller that puts a new one in use before
  // the old one goes; the icon held before is destroyed.
  KIcon& operator=(KIcon&& other);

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
