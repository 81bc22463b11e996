// Reading Sonvire's window the way another program would: its child controls
// in creation order (their order among siblings) and their state.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/RelayEngine.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/support/TestSupport.h"
#include "window/StartupValues.h"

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
// frame.
enum ControlIndex {
  inputDeviceLabelIndex, outputDeviceLabelIndex, inputDeviceListIndex, outputDeviceListIndex,
  bufferCountLabelIndex, bufferCountBoxIndex, overflowLabelIndex, bufferSizeLabelIndex,
  bufferSizeListIndex, latencyLabelIndex, inputBufferLabelIndex, inputQueueBarIndex,
  outputBufferLabelIndex, outputQueueBarIndex, dspLabelIndex, browseButtonIndex,
  configButtonIndex, startButtonIndex, aboutButtonIndex, bypassCheckIndex, frameGroupIndex,
  frameRateLabelIndex, frameRateListIndex, rateNoticeIndex, channelsLabelIndex, channelsListIndex,
  bitsLabelIndex, bitsListIndex, formatGroupIndex,
  controlCount
};

// The settings: disabled while the window relays, or waits for its devices.
const ControlIndex settingsControls[] = {inputDeviceListIndex, outputDeviceListIndex, bufferCountBoxIndex,
                                         bufferSizeListIndex,  browseButtonIndex,     frameRateListIndex,
                                         channelsListIndex,    bitsListIndex};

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
