// sonvire-probe: reads and drives a running Sonvire window from another
// process, for scripts that test the real program under Wine.
//   sonvire-probe wait SECONDS     wait until the window is up
//   sonvire-probe status           print the state line (see below)
//   sonvire-probe press-start      press the Start/Stop button
//   sonvire-probe press-start-timed  the same, printing handled=<0|1>;ms=<n>: whether
//                                  the press was handled within 10 s, and how long it took
//   sonvire-probe press INDEX      press the control at INDEX in creation order
//                                  (15 "...", 16 "C", 18 "About", 19 "Bypass")
//   sonvire-probe close            ask the window to close
//   sonvire-probe message-box SECONDS  wait for a message box of Sonvire's process,
//                                  print caption=<caption>;text=<text>, press its button
//   sonvire-probe resources        print the process's resource line (see below)
//   sonvire-probe queues           print the two queue bars: input=<n>;output=<n>
//   sonvire-probe queues-every MS  the same every MS milliseconds, each line led by
//                                  ms=<n>; (milliseconds since the first), until the
//                                  window is gone
//   sonvire-probe corrections      print the overflow label's tooltip: corrections=<text>
//   sonvire-probe levels           print the level meters (see below)
//   sonvire-probe power EVENT      announce the system's sleep (suspend) or resume
//                                  (resume) to the window, as the system does (sent)
//   sonvire-probe windows          print how many windows (hidden ones too) it finds: windows=<n>
// The state line: start=<caption>;overflow=<label>;latency=<label>;frame=<caption>;notice=<rate notice>
// The resource line: handles=<n>;private=<bytes>;gdi=<n>;user=<n>
// The levels line: the peak's figure under each meter, the meter's words
// (its text), each input then output, left then right, and the notice of a
// silent input: input=<figure>,<figure>;output=<figure>,<figure>;
// meters=<words>|<words>|<words>|<words>;notice=<text>
#include <windows.h>
#include <commctrl.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Children in creation order (see the window's layout).
const int overflowLabelIndex = 6;
const int latencyLabelIndex = 9;
const int inputQueueBarIndex = 11;
const int outputQueueBarIndex = 13;
const int startButtonIndex = 17;
const int frameGroupIndex = 20;
const int rateNoticeIndex = 23;
// The level meters, input then output, left then right, and the peaks'
// figures under them; the notice of a silent input.
const int meterIndices[] = {31, 34, 38, 41};
const int figureIndices[] = {32, 35, 39, 42};
const int silenceNoticeIndex = 43;

// The file a process was started from, or "" when it cannot be read.
std::wstring ProgramOf(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
  if (!process) return L"";
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameExW(process, nullptr, path, MAX_PATH);
  CloseHandle(process);
  return length > 0 && length < MAX_PATH ? std::wstring(path, length) : L"";
}

// The window's title: SONVIRE_PROBE_TITLE when set (a copy on another
// settings file is "Sonvire - NAME"), else "Sonvire".
std::wstring WantedTitle() {
  wchar_t title[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"SONVIRE_PROBE_TITLE", title, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? L"Sonvire" : title;
}

// The suite runs other tests' Sonvire windows beside the one a script
// drives. With SONVIRE_PROBE_PROGRAM set (the Windows path of the sonvire.exe
// the script started) only a window of a process started from that file
// counts; without it, any window with the title.
std::vector<HWND> SonvireWindows() {
  const std::wstring title = WantedTitle();
  wchar_t wanted[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"SONVIRE_PROBE_PROGRAM", wanted, MAX_PATH);
  const bool anyProgram = length == 0 || length >= MAX_PATH;
  std::vector<HWND> found;
  for (HWND window = FindWindowExW(nullptr, nullptr, nullptr, title.c_str()); window;
       window = FindWindowExW(nullptr, window, nullptr, title.c_str())) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (anyProgram || lstrcmpiW(ProgramOf(processId).c_str(), wanted) == 0) found.push_back(window);
  }
  return found;
}

HWND FindSonvire() {
  const std::vector<HWND> windows = SonvireWindows();
  return windows.empty() ? nullptr : windows.front();
}

std::vector<HWND> Children(HWND frame) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(frame, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  return children;
}

std::string Text(HWND window) {
  wchar_t wide[256] = {0};
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(wide), SMTO_ABORTIFHUNG, 3000,
                      &result);
  char narrow[512] = {0};
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
  return narrow;
}

struct BoxSearch {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK MatchMessageBox(HWND window, LPARAM parameter) {
  BoxSearch* search = reinterpret_cast<BoxSearch*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t className[16] = {0};  // enough to tell "#32770" apart
  GetClassNameW(window, className, 16);
  if (owner != search->processId || !IsWindowVisible(window) || lstrcmpW(className, L"#32770")) return TRUE;
  search->found = window;
  return FALSE;
}

// The first visible dialog-class window ("#32770", what MessageBoxW makes) of the process.
HWND FindMessageBox(DWORD processId) {
  BoxSearch search{processId, nullptr};
  EnumWindows(MatchMessageBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

struct TipSearch {
  HWND owner;
  HWND found;
};

BOOL CALLBACK MatchTip(HWND window, LPARAM parameter) {
  TipSearch* search = reinterpret_cast<TipSearch*>(parameter);
  wchar_t className[32] = {0};
  GetClassNameW(window, className, 32);
  if (GetWindow(window, GW_OWNER) != search->owner || lstrcmpiW(className, TOOLTIPS_CLASSW)) return TRUE;
  search->found = window;
  return FALSE;
}

// The text of the frame's tooltip (its one tool, id 1). The tooltip reads and
// writes the tool record in its own process, so the record and the text go
// there first.
std::string TipText(HWND frame) {
  TipSearch search{frame, nullptr};
  EnumWindows(MatchTip, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return "";
  DWORD processId = 0;
  GetWindowThreadProcessId(frame, &processId);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
  if (!process) return "";
  const int textChars = 256;
  TTTOOLINFOW tool = {};
  char* remote = static_cast<char*>(VirtualAllocEx(process, nullptr, sizeof tool + textChars * sizeof(wchar_t),
                                                   MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  std::string text;
  if (remote) {
    tool.cbSize = TTTOOLINFOW_V1_SIZE;
    tool.hwnd = frame;
    tool.uId = 1;
    tool.lpszText = reinterpret_cast<wchar_t*>(remote + sizeof tool);
    WriteProcessMemory(process, remote, &tool, sizeof tool, nullptr);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(search.found, TTM_GETTEXTW, textChars, reinterpret_cast<LPARAM>(remote),
                        SMTO_ABORTIFHUNG, 3000, &result);
    wchar_t wide[textChars] = {0};
    ReadProcessMemory(process, remote + sizeof tool, wide, (textChars - 1) * sizeof(wchar_t), nullptr);
    char narrow[2 * textChars] = {0};
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
    text = narrow;
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  }
  CloseHandle(process);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sonvire-probe wait SECONDS | status | press-start | close\n");
    return 2;
  }
  std::string command = argv[1];
  if (command == "wait") {
    int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    for (int i = 0; i < seconds * 10; ++i) {
      HWND frame = FindSonvire();
      if (frame && IsWindowVisible(frame) && Children(frame).size() > startButtonIndex) return 0;
      Sleep(100);
    }
    std::fprintf(stderr, "sonvire-probe: no Sonvire window\n");
    return 1;
  }
  if (command == "windows") {
    std::printf("windows=%u\n", static_cast<unsigned>(SonvireWindows().size()));
    return 0;
  }
  HWND frame = FindSonvire();
  if (!frame) {
    std::fprintf(stderr, "sonvire-probe: no Sonvire window\n");
    return 1;
  }
  std::vector<HWND> children = Children(frame);
  if (children.size() <= startButtonIndex) {
    std::fprintf(stderr, "sonvire-probe: the window has %u controls\n", static_cast<unsigned>(children.size()));
    return 1;
  }
  if (command == "status") {
    auto textAt = [&](size_t index) { return index < children.size() ? Text(children[index]) : std::string(); };
    std::printf("start=%s;overflow=%s;latency=%s;frame=%s;notice=%s\n", Text(children[startButtonIndex]).c_str(),
                Text(children[overflowLabelIndex]).c_str(), Text(children[latencyLabelIndex]).c_str(),
                textAt(frameGroupIndex).c_str(), textAt(rateNoticeIndex).c_str());
    return 0;
  }
  auto position = [&](int index) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(children[index], PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 3000, &result);
    return static_cast<unsigned>(result);
  };
  if (command == "queues") {
    std::printf("input=%u;output=%u\n", position(inputQueueBarIndex), position(outputQueueBarIndex));
    return 0;
  }
  if (command == "queues-every") {
    // One process for a whole run: a probe started per sample would cost
    // Wine a process start each time and sample unevenly.
    const DWORD every = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200;
    const DWORD first = GetTickCount();
    while (IsWindow(frame)) {
      std::printf("ms=%lu;input=%u;output=%u\n", GetTickCount() - first, position(inputQueueBarIndex),
                  position(outputQueueBarIndex));
      std::fflush(stdout);
      Sleep(every);
    }
    return 0;
  }
  if (command == "levels") {
    if (children.size() <= silenceNoticeIndex) {
      std::fprintf(stderr, "sonvire-probe: the window has no level meters\n");
      return 1;
    }
    auto at = [&](int index) { return Text(children[index]); };
    std::printf("input=%s,%s;output=%s,%s;meters=%s|%s|%s|%s;notice=%s\n", at(figureIndices[0]).c_str(),
                at(figureIndices[1]).c_str(), at(figureIndices[2]).c_str(), at(figureIndices[3]).c_str(),
                at(meterIndices[0]).c_str(), at(meterIndices[1]).c_str(), at(meterIndices[2]).c_str(),
                at(meterIndices[3]).c_str(), at(silenceNoticeIndex).c_str());
    return 0;
  }
  if (command == "corrections") {
    std::printf("corrections=%s\n", TipText(frame).c_str());
    return 0;
  }
  if (command == "resources") {
    DWORD processId = 0;
    GetWindowThreadProcessId(frame, &processId);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
    if (!process) {
      std::fprintf(stderr, "sonvire-probe: cannot open the process\n");
      return 1;
    }
    DWORD handles = 0;
    GetProcessHandleCount(process, &handles);
    PROCESS_MEMORY_COUNTERS_EX memory{};
    GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory);
    std::printf("handles=%lu;private=%lu;gdi=%lu;user=%lu\n", handles,
                static_cast<unsigned long>(memory.PrivateUsage), GetGuiResources(process, GR_GDIOBJECTS),
                GetGuiResources(process, GR_USEROBJECTS));
    CloseHandle(process);
    return 0;
  }
  if (command == "press-start") {
    // Sent: the probe returns once the press has been handled.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(children[startButtonIndex], BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 10000, &result);
    return 0;
  }
  if (command == "press-start-timed") {
    DWORD_PTR result = 0;
    const DWORD pressLimitMs = 10000;  // far past any press that is handled at all
    const DWORD started = GetTickCount();
    const bool handled = SendMessageTimeoutW(children[startButtonIndex], BM_CLICK, 0, 0, SMTO_ABORTIFHUNG,
                                             pressLimitMs, &result) != 0;
    std::printf("handled=%d;ms=%lu\n", handled ? 1 : 0, GetTickCount() - started);
    return 0;
  }
  if (command == "message-box") {
    DWORD processId = 0;
    GetWindowThreadProcessId(frame, &processId);
    int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    for (int i = 0; i < seconds * 10; ++i) {
      HWND box = FindMessageBox(processId);
      if (box) {
        // A message box shows its text in a static control with id 0xFFFF.
        std::printf("caption=%s;text=%s\n", Text(box).c_str(), Text(GetDlgItem(box, 0xFFFF)).c_str());
        HWND button = FindWindowExW(box, nullptr, L"Button", nullptr);
        PostMessageW(button ? button : box, button ? BM_CLICK : WM_CLOSE, 0, 0);
        for (int wait = 0; wait < 100 && IsWindow(box) && IsWindowVisible(box); ++wait) Sleep(20);
        return 0;
      }
      Sleep(100);
    }
    std::fprintf(stderr, "sonvire-probe: no message box\n");
    return 1;
  }
  if (command == "press") {
    size_t index = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : children.size();
    if (index >= children.size()) {
      std::fprintf(stderr, "sonvire-probe: no control %s\n", argc > 2 ? argv[2] : "given");
      return 2;
    }
    // Posted: a press that opens a modal box must not hold the probe.
    PostMessageW(children[index], BM_CLICK, 0, 0);
    return 0;
  }
  if (command == "power") {
    const std::string event = argc > 2 ? argv[2] : "";
    if (event != "suspend" && event != "resume") {
      std::fprintf(stderr, "sonvire-probe: power suspend | power resume\n");
      return 2;
    }
    DWORD_PTR result = 0;
    const DWORD answerLimitMs = 10000;  // the system gives a window about 2 s; a hang is caught here
    const bool answered =
        SendMessageTimeoutW(frame, WM_POWERBROADCAST, event == "suspend" ? PBT_APMSUSPEND : PBT_APMRESUMEAUTOMATIC,
                            0, SMTO_ABORTIFHUNG, answerLimitMs, &result) != 0;
    return answered ? 0 : 1;
  }
  if (command == "close") {
    PostMessageW(frame, WM_CLOSE, 0, 0);
    return 0;
  }
  std::fprintf(stderr, "sonvire-probe: unknown command %s\n", command.c_str());
  return 2;
}
