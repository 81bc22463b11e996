// Sonvire's icon in the notification area, its tooltip and its menu. The
// shell reports what the user does with the icon to the owner window as
// `callbackMessage`, in the form of version 4: the event in the low word of
// lParam (NIN_SELECT for a left click, WM_CONTEXTMENU for a right click), the
// pointer's position in wParam.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <atomic>

// Shell_NotifyIconW, or a stand-in with its contract: a test's shell that
// refuses the icon, or one that keeps what it was told.
using NotifyIconCall = BOOL(WINAPI*)(DWORD message, PNOTIFYICONDATAW data);
#include <string>

class TrayIcon {
 public:
  static constexpr UINT callbackMessage = WM_APP + 1;  // WM_APP and above are the program's own
  // The menu's items: a choice reaches the owner as WM_COMMAND with the id in
  // the low word of wParam, as any menu's does.
  enum MenuCommand : UINT { showCommand = 1, startStopCommand = 2, exitCommand = 3 };
  // What the tooltip tells; inputSilent: relaying, the input silent.
  enum class RelayState { stopped, relaying, inputSilent, waitingForDevices, asleep };

  TrayIcon() = default;
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;  // one owner for the shell's icon
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Every icon reaches the shell through this call (Shell_NotifyIconW until
  // a test puts its own in); returns the one in use before.
  static NotifyIconCall UseShell(NotifyIconCall call);

  // Puts the icon into the notification area, with the tooltip last shown;
  // also what brings it back once a restarted shell announces itself. False
  // when the shell refused it.
  bool Add(HWND owner, HICON icon);
  // Takes the icon away, once. Also from another thread, for a process
  // ended from there: the shell would show the dead icon until the pointer
  // passed over it.
  void Remove();
  bool Added() const { return shownBy != nullptr; }
  // Another image (the icon size of another DPI); the shell is told at once
  // when the icon is shown.
  void SetIcon(HICON icon);
  HICON Icon() const { return data.hIcon; }

  // The window's title, which the tooltip begins with from the next ShowState.
  void SetTitle(const wchar_t* text) { title = text; }
  // The tooltip for this state; the shell is told only of a change.
  void ShowState(RelayState state, int overflows, int corrections);
  const wchar_t* Tip() const { return data.szTip; }

  // Show, Start or Stop (as the window's button is captioned while
  // `relaying` or not) and Exit, at `anchor` in screen coordinates. Returns
  // once the menu is closed; the choice is then in the owner's queue.
  void ShowMenu(POINT anchor, bool relaying);

  // The tooltip's text for this state, in `text` (`capacity` characters):
  // `title` and the state. A title too long for both is cut, the state kept.
  static void Describe(const wchar_t* title, RelayState state, int overflows, int corrections, wchar_t* text,
                       int capacity);

 private:
  NOTIFYICONDATAW data = {};
  std::atomic<HWND> shownBy{nullptr};  // the owner while the shell shows the icon
  std::wstring title;
};
