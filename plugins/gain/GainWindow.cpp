#include "plugins/gain/GainWindow.h"

#include <commctrl.h>

#include <cwchar>

#include "plugins/gain/GainSettingsFile.h"

namespace {

constexpr wchar_t windowClassName[] = L"SonvireGainWindow";
constexpr DWORD windowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD windowExStyle = WS_EX_DLGMODALFRAME;
// Client area in pixels, sized for the default GUI font.
constexpr int clientWidth = 280;
constexpr int clientHeight = 184;
constexpr int gainTickStep = 5;  // a tick every 5 dB, also the page step
// The host's format is looked at twice a second while the window is open:
// its relay thread only leaves it where the window finds it.
constexpr UINT formatCheckTimer = 1;
constexpr UINT formatCheckMs = 500;

enum ControlId { gainLabel = 101, gainSlider, muteCheck, invertCheck, noticeLabel };  // Close is IDOK

struct GainWindowState {
  HWND window = nullptr;
  HHOOK dialogKeysHook = nullptr;
  GainPluginState* plugin = nullptr;
  bool saveFailed = false;  // the last save of a change did not reach the file
};
GainWindowState state;

HWND AddControl(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, int id,
                RECT place) {
  HWND control = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, place.left,
                                 place.top, place.right - place.left, place.bottom - place.top,
                                 parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)),
                                 nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  return control;
}

void ShowGain(HWND window, int gainDb) {
  wchar_t text[32];  // "Gain: -30 dB" and the like
  swprintf(text, 32, gainDb > 0 ? L"Gain: +%d dB" : L"Gain: %d dB", gainDb);
  SetDlgItemTextW(window, gainLabel, text);
}

void AddControls(HWND window, GainSettings settings) {
  AddControl(window, WC_STATICW, L"", 0, gainLabel, {12, 10, 268, 26});
  HWND slider = AddControl(window, TRACKBAR_CLASSW, L"", WS_TABSTOP | TBS_HORZ | TBS_AUTOTICKS,
                           gainSlider, {6, 28, 274, 60});
  SendMessageW(slider, TBM_SETRANGEMIN, FALSE, minimumGainDb);
  SendMessageW(slider, TBM_SETRANGEMAX, FALSE, maximumGainDb);
  SendMessageW(slider, TBM_SETTICFREQ, gainTickStep, 0);
  SendMessageW(slider, TBM_SETPAGESIZE, 0, gainTickStep);
  SendMessageW(slider, TBM_SETPOS, TRUE, settings.gainDb);
  AddControl(window, WC_BUTTONW, L"Mute", WS_TABSTOP | BS_AUTOCHECKBOX, muteCheck, {12, 66, 112, 86});
  AddControl(window, WC_BUTTONW, L"Invert phase", WS_TABSTOP | BS_AUTOCHECKBOX, invertCheck,
             {120, 66, 270, 86});
  // Four lines: the host's format and a save that failed (with its path),
  // each when it applies, two lines each.
  AddControl(window, WC_STATICW, L"", SS_NOPREFIX | SS_EDITCONTROL, noticeLabel, {12, 92, 268, 148});
  AddControl(window, WC_BUTTONW, L"Close", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, {188, 154, 268, 178});
  CheckDlgButton(window, muteCheck, settings.mute ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(window, invertCheck, settings.invert ? BST_CHECKED : BST_UNCHECKED);
  ShowGain(window, settings.gainDb);
}

// What the window has to say: a format the host passes that the plug-in
// leaves as it is, and a setting that could not be saved.
std::wstring NoticeText() {
  std::wstring notice;
  const SampleFormat format = state.plugin->passedFormat.load();
  if (!IsGainFormat(format)) {
    wchar_t line[96];  // the longer text with a number of up to 11 characters
    if (format.channelCount < 1)
      swprintf(line, 96, L"Sound in %d channels passes unchanged.", format.channelCount);
    else
      swprintf(line, 96, L"%d-bit sound passes unchanged: only 8, 16, 24 and 32-bit is changed.",
               format.bitsPerSample);
    notice = line;
  }
  if (state.saveFailed) {
    if (!notice.empty()) notice += L"\r\n";
    notice += L"Cannot save the setting to " + state.plugin->settingsPath + L"!";
  }
  return notice;
}

// Changes the text only when it says something new, so that the timer does
// not redraw it.
void ShowNotice(HWND window) {
  const std::wstring notice = NoticeText();
  HWND label = GetDlgItem(window, noticeLabel);
  std::wstring shown(GetWindowTextLengthW(label) + 1, L'\0');
  shown.resize(GetWindowTextW(label, &shown[0], static_cast<int>(shown.size())));
  if (notice != shown) SetWindowTextW(label, notice.c_str());
}

// Saves the shared settings when they are not what the file holds: every
// change the user makes, and nothing when there is none, so that another
// host's save in the same folder stays. A save that fails is said in the
// window, once, until one succeeds.
void SaveChange(HWND window) {
  const GainSettings settings = state.plugin->settings.load();
  if (settings == state.plugin->savedSettings) return;
  state.saveFailed = !SaveGainSettings(state.plugin->settingsPath, settings);
  if (!state.saveFailed) state.plugin->savedSettings = settings;
  if (window) ShowNotice(window);
}

// Reads the controls into the shared settings; the relay thread picks them
// up with its next buffer.
void TakeSettingsFromControls(HWND window) {
  GainSettings settings;
  settings.gainDb = static_cast<int16_t>(SendDlgItemMessageW(window, gainSlider, TBM_GETPOS, 0, 0));
  settings.mute = IsDlgButtonChecked(window, muteCheck) == BST_CHECKED;
  settings.invert = IsDlgButtonChecked(window, invertCheck) == BST_CHECKED;
  state.plugin->settings.store(settings);
  ShowGain(window, settings.gainDb);
}

LRESULT CALLBACK GainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_HSCROLL:
      TakeSettingsFromControls(window);
      // A drag is saved when it ends; a key, a click or the wheel at once.
      if (LOWORD(wParam) != TB_THUMBTRACK) SaveChange(window);
      return 0;
    case WM_TIMER:
      if (wParam == formatCheckTimer) ShowNotice(window);
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case muteCheck:
        case invertCheck:
          TakeSettingsFromControls(window);
          SaveChange(window);
          return 0;
        case IDOK:
        case IDCANCEL:  // Escape
          DestroyWindow(window);
          return 0;
      }
      break;
    case WM_DESTROY:
      // A drag the window's end cut short, or a save that failed and may
      // succeed now: the window that would say how it went is going.
      SaveChange(nullptr);
      KillTimer(window, formatCheckTimer);
      UnhookWindowsHookEx(state.dialogKeysHook);
      state.dialogKeysHook = nullptr;
      state.window = nullptr;
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The host's message loop does not know this window, so the dialog keys
// (Tab, arrows, Space, Enter, Escape) are given to it here.
LRESULT CALLBACK DialogKeysHook(int code, WPARAM wParam, LPARAM lParam) {
  MSG* message = reinterpret_cast<MSG*>(lParam);
  if (code == HC_ACTION && wParam == PM_REMOVE && state.window &&
      message->message >= WM_KEYFIRST && message->message <= WM_KEYLAST &&
      IsDialogMessageW(state.window, message)) {
    message->message = WM_NULL;  // handled: the host dispatches nothing
    return 0;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool RegisterGainWindowClass(HINSTANCE pluginInstance) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  if (GetClassInfoExW(pluginInstance, windowClassName, &windowClass)) return true;
  windowClass.lpfnWndProc = GainWindowProcedure;
  windowClass.hInstance = pluginInstance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = windowClassName;
  return RegisterClassExW(&windowClass) != 0;
}

// The window's frame centred over the owner (or the screen without one).
RECT FramePlace(HWND owner) {
  RECT frame{0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&frame, windowStyle, FALSE, windowExStyle);
  RECT around{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner) GetWindowRect(owner, &around);
  int width = frame.right - frame.left;
  int height = frame.bottom - frame.top;
  int left = (around.left + around.right - width) / 2;
  int top = (around.top + around.bottom - height) / 2;
  return {left, top, left + width, top + height};
}

}  // namespace

void OpenGainWindow(HINSTANCE pluginInstance, HWND owner, GainPluginState* plugin) {
  if (state.window) {
    SetForegroundWindow(state.window);
    return;
  }
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_BAR_CLASSES;
  InitCommonControlsEx(&controls);
  if (!RegisterGainWindowClass(pluginInstance)) return;
  state.plugin = plugin;
  state.saveFailed = false;
  RECT place = FramePlace(owner);
  state.window = CreateWindowExW(windowExStyle, windowClassName, L"Sonvire Gain", windowStyle,
                                 place.left, place.top, place.right - place.left,
                                 place.bottom - place.top, owner, nullptr, pluginInstance, nullptr);
  if (!state.window) return;
  AddControls(state.window, plugin->settings.load());
  ShowNotice(state.window);
  SetTimer(state.window, formatCheckTimer, formatCheckMs, nullptr);
  state.dialogKeysHook = SetWindowsHookExW(WH_GETMESSAGE, DialogKeysHook, nullptr, GetCurrentThreadId());
  ShowWindow(state.window, SW_SHOW);
}

void CloseGainWindow(HINSTANCE pluginInstance) {
  if (state.window) DestroyWindow(state.window);
  UnregisterClassW(windowClassName, pluginInstance);
}
