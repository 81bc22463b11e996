// Reading Sonvire's window the way another program would: its child controls
// in creation order (their order among siblings) and their state.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/RelayEngine.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/support/TestSupport.h"
#include "window/StartupValues.h"
#include "window/TrayIcon.h"

struct ControlState {
  std::wstring className;
  std::wstring text;
  RECT rectangle;  // in the parent's client coordinates
  bool enabled;
};

inline std::vector<HWND> ChildControls(HWND frame) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(frame, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  return children;
}

inline ControlState ReadControl(HWND frame, HWND control) {
  ControlState state;
  state.className = WindowClass(control);
  state.text = WindowText(control);
  GetWindowRect(control, &state.rectangle);
  MapWindowPoints(nullptr, frame, reinterpret_cast<POINT*>(&state.rectangle), 2);
  state.enabled = IsWindowEnabled(control) != 0;
  return state;
}

inline std::wstring ComboText(HWND combo, int index) {
  wchar_t item[256] = {0};
  if (SendMessageW(combo, CB_GETLBTEXTLEN, index, 0) >= 256) return L"";
  SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(item));
  return item;
}

inline int ComboSelection(HWND combo) {
  return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
}

inline int ComboCount(HWND combo) {
  return static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
}

// For as long as it lives, the window lists scripted wave devices in place
// of the machine's (the rest of the wave table stays winmm's, or `devices`'s).
class ScriptedDeviceList {
 public:
  ScriptedDeviceList(UINT(WINAPI* inputCount)(), MMRESULT(WINAPI* inputCaps)(UINT_PTR, LPWAVEINCAPSW, UINT),
                     UINT(WINAPI* outputCount)(), MMRESULT(WINAPI* outputCaps)(UINT_PTR, LPWAVEOUTCAPSW, UINT),
                     const WaveApi& devices = WinmmWaveApi())
      : table(devices), saved(EngineState().wave) {
    table.inGetNumDevs = inputCount;
    table.outGetNumDevs = outputCount;
    if (inputCaps) table.inGetDevCaps = inputCaps;
    if (outputCaps) table.outGetDevCaps = outputCaps;
    EngineState().wave = &table;
  }
  ~ScriptedDeviceList() { EngineState().wave = saved; }
  ScriptedDeviceList(const ScriptedDeviceList&) = delete;
  ScriptedDeviceList& operator=(const ScriptedDeviceList&) = delete;

 private:
  WaveApi table;
  const WaveApi* saved;
};

// For as long as it lives, the engine reaches the devices through `table`
// (the scripted pair's, FakeWaveDevice::Api()) in place of winmm's.
class WaveTableInUse {
 public:
  explicit WaveTableInUse(const WaveApi& table) : saved(EngineState().wave) { EngineState().wave = &table; }
  ~WaveTableInUse() { EngineState().wave = saved; }
  WaveTableInUse(const WaveTableInUse&) = delete;
  WaveTableInUse& operator=(const WaveTableInUse&) = delete;

 private:
  const WaveApi* saved;
};

inline UINT WINAPI NoWaveDevices() { return 0; }

// Two input devices, "Line In A" and "Line In B", and two output devices,
// "Speakers A" and "Speakers B", for a ScriptedDeviceList.
inline UINT WINAPI TwoDeviceCount() { return 2; }
inline MMRESULT WINAPI LineInCaps(UINT_PTR id, LPWAVEINCAPSW caps, UINT) {
  lstrcpyW(caps->szPname, id == 0 ? L"Line In A" : L"Line In B");
  return MMSYSERR_NOERROR;
}
inline MMRESULT WINAPI SpeakersCaps(UINT_PTR id, LPWAVEOUTCAPSW caps, UINT) {
  lstrcpyW(caps->szPname, id == 0 ? L"Speakers A" : L"Speakers B");
  return MMSYSERR_NOERROR;
}

// A closed window ends its plug-in but keeps its path for the save (in the
// program nothing runs after it). The next window of the same test process
// must not inherit it.
inline void ForgetReleasedPlugin() { EngineState().dspPath = KString(); }

// Creation order of the window's controls, as indices into ChildControls: the
// 21 it always had, then the format's frame: the sample rate's label, list
// and notice, the channels' and the bit depth's labels and lists, and the
// frame; then the levels' frame: the input's caption, its left channel's
// letter, meter and figure, its right channel's, the same for the output,
// the notice of a silent input, and the frame.
enum ControlIndex {
  inputDeviceLabelIndex, outputDeviceLabelIndex, inputDeviceListIndex, outputDeviceListIndex,
  bufferCountLabelIndex, bufferCountBoxIndex, overflowLabelIndex, bufferSizeLabelIndex,
  bufferSizeListIndex, latencyLabelIndex, inputBufferLabelIndex, inputQueueBarIndex,
  outputBufferLabelIndex, outputQueueBarIndex, dspLabelIndex, browseButtonIndex,
  configButtonIndex, startButtonIndex, aboutButtonIndex, bypassCheckIndex, frameGroupIndex,
  frameRateLabelIndex, frameRateListIndex, rateNoticeIndex, channelsLabelIndex, channelsListIndex,
  bitsLabelIndex, bitsListIndex, formatGroupIndex,
  inputLevelsLabelIndex, inputLeftLetterIndex, inputLeftMeterIndex, inputLeftFigureIndex,
  inputRightLetterIndex, inputRightMeterIndex, inputRightFigureIndex,
  outputLevelsLabelIndex, outputLeftLetterIndex, outputLeftMeterIndex, outputLeftFigureIndex,
  outputRightLetterIndex, outputRightMeterIndex, outputRightFigureIndex,
  silenceNoticeIndex, levelsGroupIndex,
  controlCount
};

// The window's controls at 96 DPI, in creation order.
struct ExpectedControl {
  const wchar_t* className;  // null: the window's own (a framework class, its name made at run time)
  const wchar_t* text;  // null: not compared (a drop-down list shows its selection)
  int x, y, width, height;  // height 0: the platform decides (drop-down lists)
};

inline const ExpectedControl expectedLayout[controlCount] = {
    {L"Static", L"Input Device", 25, 27, 90, 20},
    {L"Static", L"Output Device", 25, 59, 90, 20},
    {L"ComboBox", nullptr, 115, 25, 200, 0},
    {L"ComboBox", nullptr, 115, 57, 200, 0},
    {L"Static", L"Buffer Count", 25, 92, 70, 20},
    {L"Edit", L"60", 115, 89, 60, 20},
    {L"Static", L"Overflows   0", 195, 92, 100, 20},
    {L"Static", L"Buffer Size", 25, 123, 70, 20},
    {L"ComboBox", nullptr, 115, 121, 60, 0},
    {L"Static", L"Latency   0 ms", 195, 123, 100, 20},
    {L"Static", L"Input Buffer", 25, 153, 70, 20},
    {L"msctls_progress32", L"", 115, 153, 200, 15},
    {L"Static", L"Output Buffer", 25, 181, 70, 20},
    {L"msctls_progress32", L"", 115, 180, 200, 15},
    {L"Static", L"Winamp DSP", 25, 211, 70, 20},
    {L"Button", L"...", 115, 208, 30, 20},
    {L"Button", L"C", 160, 208, 30, 20},
    {L"Button", L"Start", 253, 256, 80, 25},
    {L"Button", L"About", 15, 256, 80, 25},
    {L"Button", L"Bypass", 205, 209, 80, 20},
    {L"Button", L"", 10, 5, 330, 237},
    {L"Static", L"Sample Rate", 25, 317, 70, 20},
    {L"ComboBox", nullptr, 115, 315, 90, 0},
    {L"Static", L"", 210, 317, 125, 20},
    {L"Static", L"Channels", 25, 349, 70, 20},
    {L"ComboBox", nullptr, 115, 347, 200, 0},
    {L"Static", L"Bit Depth", 25, 381, 70, 20},
    {L"ComboBox", nullptr, 115, 379, 90, 0},
    {L"Button", L"Format", 10, 295, 330, 118},
    {L"Static", L"Input", 361, 22, 64, 18},
    {L"Static", L"L", 361, 40, 30, 18},
    {nullptr, L"no signal", 361, 60, 30, 290},  // a class of the window's own
    {L"Static", L"", 361, 354, 30, 18},
    {L"Static", L"R", 395, 40, 30, 18},
    {nullptr, L"no signal", 395, 60, 30, 290},
    {L"Static", L"", 395, 354, 30, 18},
    {L"Static", L"Output", 439, 22, 64, 18},
    {L"Static", L"L", 439, 40, 30, 18},
    {nullptr, L"no signal", 439, 60, 30, 290},
    {L"Static", L"", 439, 354, 30, 18},
    {L"Static", L"R", 473, 40, 30, 18},
    {nullptr, L"no signal", 473, 60, 30, 290},
    {L"Static", L"", 473, 354, 30, 18},
    {L"Static", L"", 361, 384, 142, 18},
    {L"Button", L"Levels", 349, 5, 166, 408},
};
// The level meters, input then output, left then right.
const ControlIndex meterIndices[] = {inputLeftMeterIndex, inputRightMeterIndex, outputLeftMeterIndex,
                                     outputRightMeterIndex};
const ControlIndex figureIndices[] = {inputLeftFigureIndex, inputRightFigureIndex, outputLeftFigureIndex,
                                      outputRightFigureIndex};
const int expectedClientWidth = 524;   // at 96 DPI
const int expectedClientHeight = 423;

// The smallest screen a user of this scaling has, which the whole window
// must fit: 1024 x 768 up to 150 % (144 DPI). Screens run at 200 % are
// full-HD panels or larger; at 192 DPI the window (twice its 96-DPI size)
// is taller than 768 pixels whatever its layout.
inline SIZE SmallestScreenAt(UINT dpi) { return dpi <= 144 ? SIZE{1024, 768} : SIZE{1920, 1080}; }

// A control as laid out: what it is and shows, and where, in its parent's
// client area (a drop-down list closed).
struct ShownControl {
  std::wstring className;
  DWORD style;
  std::wstring text;
  RECT place;
};

inline std::vector<ShownControl> ShownControls(HWND frame) {
  std::vector<ShownControl> shown;
  for (HWND control : ChildControls(frame)) {
    ControlState state = ReadControl(frame, control);
    shown.push_back(ShownControl{state.className, static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)),
                                 state.text, state.rectangle});
  }
  return shown;
}

// Every text whole in the font it is drawn in at `dpi`: a label's text
// within its width and height, a check box's after the square and the gap
// the platform draws before it (Wine's buttons: a square of 12 px at 96 DPI
// and one, half a digit's width of gap).
void ExpectEveryTextWhole(const std::vector<ShownControl>& controls, const LOGFONTW& font, UINT dpi);

// No two controls overlap but a group box and what it holds; each group box
// holds what it held at 96 DPI (`expectedLayout`) and nothing else, and no
// two overlap; every control lies within the client area.
void ExpectNoOverlapsAndTheGroupsWhole(const std::vector<ShownControl>& controls, SIZE client);

// The overflow label's tooltip: the tooltip window `frame` owns.
inline HWND TipOf(HWND frame) {
  for (HWND window = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); window;
       window = FindWindowExW(nullptr, window, TOOLTIPS_CLASSW, nullptr))
    if (GetWindow(window, GW_OWNER) == frame) return window;
  return nullptr;
}

// The settings: disabled while the window relays, or waits for its devices.
const ControlIndex settingsControls[] = {inputDeviceListIndex, outputDeviceListIndex, bufferCountBoxIndex,
                                         bufferSizeListIndex,  browseButtonIndex,     frameRateListIndex,
                                         channelsListIndex,    bitsListIndex};

// A path as the settings file holds it, in the ANSI code page (what the
// platform writes in a file without a byte order mark).
inline std::string Narrow(const std::wstring& text) {
  char buffer[1024] = {0};
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, buffer, sizeof buffer, nullptr, nullptr);
  return buffer;
}

// The settings file as written: its non-empty lines, in order.
std::vector<std::string> SettingsLines(const std::wstring& path);

// A close whose save failed showed one box, naming the settings file.
inline void ExpectSaveFailureReported(MessageBoxWatcher& boxes) {
  PumpMessages(100);
  std::vector<SeenMessageBox> seen = boxes.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, L"Error");
  EXPECT_EQ(seen[0].text, L"Cannot save settings to " + std::wstring(settingsPath.Text()) + L"!");
}

// Exactly one box came, an error with this text.
inline void ExpectOneErrorBox(MessageBoxWatcher& boxes, const std::wstring& text) {
  ASSERT_TRUE(boxes.WaitFor(1, 5000)) << "no box";
  PumpMessages(200);
  std::vector<SeenMessageBox> seen = boxes.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, L"Error");
  EXPECT_EQ(seen[0].text, text);
}

// Presses a control of the window as a click would, on this thread.
inline void Press(HWND control) { SendMessageW(control, BM_CLICK, 0, 0); }

// Closes a window as its close box would, then clears the quit message its
// destruction posts, so the next test starts with an empty queue.
inline void CloseAndDrain(HWND window) {
  SendMessageW(window, WM_CLOSE, 0, 0);
  MSG quit;
  PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

const DWORD shellAnswerMs = 5000;  // Wine's tray answers within a few ms; far more on a busy machine

// The icons of Wine's tray: without a virtual desktop, one child each of its own window.
inline std::vector<HWND> TrayIcons() {
  HWND tray = FindWindowW(L"__winex11_standalone_tray", nullptr);
  return tray ? ChildControls(tray) : std::vector<HWND>{};
}

// For as long as it lives, the notification icons reach this shell in
// place of the real one. It keeps what it was told as a shell does (an icon
// per owner and id, with the tooltip it was last given; a second add of one
// it shows is refused, and so is a change or a removal of one it does not
// show) and, while refusing, takes no icon at all. A restart loses every
// icon, as a restarted Explorer has.
class ScriptedShell {
 public:
  ScriptedShell() : saved(TrayIcon::UseShell(Call)) { active = this; }
  ~ScriptedShell() {
    TrayIcon::UseShell(saved);
    active = nullptr;
  }
  ScriptedShell(const ScriptedShell&) = delete;
  ScriptedShell& operator=(const ScriptedShell&) = delete;

  void Refuse(bool refusing) { this->refusing = refusing; }
  void Restart() { icons.clear(); }
  bool Shows(HWND owner) const { return icons.count({owner, 1}) != 0; }
  // The tooltip the shell holds for the owner's icon; empty without one.
  std::wstring Tip(HWND owner) const {
    auto icon = icons.find({owner, 1});
    return icon == icons.end() ? std::wstring() : icon->second;
  }

 private:
  static BOOL WINAPI Call(DWORD message, PNOTIFYICONDATAW data) { return active->Take(message, *data); }
  BOOL Take(DWORD message, const NOTIFYICONDATAW& data) {
    const std::pair<HWND, UINT> name{data.hWnd, data.uID};
    const bool shown = icons.count(name) != 0;
    switch (message) {
      case NIM_ADD:
        if (refusing || shown) return FALSE;
        icons[name] = (data.uFlags & NIF_TIP) ? data.szTip : L"";
        return TRUE;
      case NIM_MODIFY:
        if (!shown) return FALSE;
        if (data.uFlags & NIF_TIP) icons[name] = data.szTip;
        return TRUE;
      case NIM_DELETE:
        return icons.erase(name) != 0;
      default:
        return shown;
    }
  }

  static inline ScriptedShell* active = nullptr;  // the call is a plain function
  NotifyIconCall saved;
  bool refusing = false;
  std::map<std::pair<HWND, UINT>, std::wstring> icons;
};

// Pumps this thread's messages until `done` holds or the time is up.
template <typename Condition>
inline bool PumpUntil(Condition done, DWORD timeoutMs = shellAnswerMs) {
  for (DWORD waited = 0; !done(); waited += 20) {
    if (waited >= timeoutMs) return false;
    PumpMessages(20);
  }
  return true;
}

// The icon added since `before` was listed, or null when none came.
inline HWND NewTrayIcon(const std::vector<HWND>& before) {
  HWND added = nullptr;
  PumpUntil([&] {
    for (HWND icon : TrayIcons())
      if (std::find(before.begin(), before.end(), icon) == before.end()) added = icon;
    return added != nullptr;
  });
  return added;
}

inline bool Listed(HWND icon) {
  std::vector<HWND> icons = TrayIcons();
  return std::find(icons.begin(), icons.end(), icon) != icons.end();
}

// A click on the icon: Wine's tray tells the icon's owner as the shell would.
inline void Click(HWND icon, UINT down, UINT up) {
  const LPARAM inside = MAKELPARAM(4, 4);
  PostMessageW(icon, down, 0, inside);
  PostMessageW(icon, up, 0, inside);
}
