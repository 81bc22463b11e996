#include "window/TrayIcon.h"

#include <cwchar>

#include "framework/KHolders.h"

namespace {

const UINT iconId = 1;  // the owner's one icon
const int tipCapacity = sizeof(NOTIFYICONDATAW::szTip) / sizeof(wchar_t);

NotifyIconCall shell = Shell_NotifyIconW;

}  // namespace

NotifyIconCall TrayIcon::UseShell(NotifyIconCall call) {
  const NotifyIconCall before = shell;
  shell = call;
  return before;
}

TrayIcon::~TrayIcon() { Remove(); }

// A shell that announces itself while it still shows the icon (only a
// message posted by someone else does that) refuses a second one: the icon
// in place is then updated instead.
bool TrayIcon::Add(HWND owner, HICON icon) {
  data.cbSize = sizeof data;
  data.hWnd = owner;
  data.uID = iconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;  // version 4 shows no tooltip without NIF_SHOWTIP
  data.uCallbackMessage = callbackMessage;
  data.hIcon = icon;
  if (!shell(NIM_ADD, &data) && !shell(NIM_MODIFY, &data)) {
    shownBy = nullptr;
    return false;
  }
  shownBy = owner;
  data.uVersion = NOTIFYICON_VERSION_4;
  shell(NIM_SETVERSION, &data);
  return true;
}

// Only the owner and the id name the icon: a copy of them, so that another
// thread reads nothing the window's thread may be writing.
void TrayIcon::Remove() {
  NOTIFYICONDATAW gone = {};
  gone.cbSize = sizeof gone;
  gone.hWnd = shownBy.exchange(nullptr);
  gone.uID = iconId;
  if (gone.hWnd) shell(NIM_DELETE, &gone);
}

void TrayIcon::SetIcon(HICON icon) {
  data.hIcon = icon;
  if (Added()) shell(NIM_MODIFY, &data);
}

void TrayIcon::ShowState(RelayState state, int overflows, int corrections) {
  wchar_t text[tipCapacity];
  Describe(title.c_str(), state, overflows, corrections, text, tipCapacity);
  if (std::wcscmp(text, data.szTip) == 0) return;
  std::wcscpy(data.szTip, text);
  if (Added()) shell(NIM_MODIFY, &data);
}

void TrayIcon::ShowMenu(POINT anchor, bool relaying) {
  KMenuHandle menu(CreatePopupMenu());
  if (!menu.Get()) return;
  AppendMenuW(menu.Get(), MF_STRING, showCommand, L"Show");
  AppendMenuW(menu.Get(), MF_STRING, startStopCommand, relaying ? L"Stop" : L"Start");
  AppendMenuW(menu.Get(), MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu.Get(), MF_STRING, exitCommand, L"Exit");
  SetMenuDefaultItem(menu.Get(), showCommand, FALSE);
  // Unless the owner is in front, the menu does not close when the user
  // clicks elsewhere; the message after it lets the next click open it again.
  SetForegroundWindow(data.hWnd);
  TrackPopupMenuEx(menu.Get(), TPM_RIGHTBUTTON, anchor.x, anchor.y, data.hWnd, nullptr);
  PostMessageW(data.hWnd, WM_NULL, 0, 0);
}

void TrayIcon::Describe(const wchar_t* title, RelayState state, int overflows, int corrections, wchar_t* text,
                        int capacity) {
  const wchar_t* stateText = state == RelayState::relaying            ? L"relaying"
                             : state == RelayState::inputSilent       ? L"relaying, input silent"
                             : state == RelayState::waitingForDevices ? L"device lost, waiting for it"
                             : state == RelayState::asleep            ? L"paused while the computer sleeps"
                                                                      : L"stopped";
  wchar_t details[tipCapacity];
  std::swprintf(details, tipCapacity, L": %ls\nOverflows %d, delay corrections %d", stateText, overflows,
                corrections);
  std::wstring shownTitle = title;
  const size_t room = static_cast<size_t>(capacity) - 1 - std::wcslen(details);
  if (shownTitle.size() > room) {
    shownTitle.resize(room - 1);
    if (!shownTitle.empty() && IS_HIGH_SURROGATE(shownTitle.back())) shownTitle.pop_back();  // half a character
    shownTitle += L"\u2026";
  }
  std::swprintf(text, capacity, L"%ls%ls", shownTitle.c_str(), details);
}
