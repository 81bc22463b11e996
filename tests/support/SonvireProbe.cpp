// sonvire-probe: reads and drives a running Sonvire window from another
// process, for scripts that test the real program under Wine.
//   sonvire-probe wait SECONDS     wait until the window is up
//   sonvire-probe status           print the state line (see below)
//   sonvire-probe press-start      press the Start/Stop button
//   sonvire-probe close            ask the window to close
// The state line: start=<caption>;overflow=<label>;latency=<label>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Children in creation order (see the window's layout).
const int overflowLabelIndex = 6;
const int latencyLabelIndex = 9;
const int startButtonIndex = 17;

HWND FindSonvire() { return FindWindowW(nullptr, L"Sonvire"); }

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
    std::printf("start=%s;overflow=%s;latency=%s\n", Text(children[startButtonIndex]).c_str(),
                Text(children[overflowLabelIndex]).c_str(), Text(children[latencyLabelIndex]).c_str());
    return 0;
  }
  if (command == "press-start") {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(children[startButtonIndex], BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 10000, &result);
    return 0;
  }
  if (command == "close") {
    PostMessageW(frame, WM_CLOSE, 0, 0);
    return 0;
  }
  std::fprintf(stderr, "sonvire-probe: unknown command %s\n", command.c_str());
  return 2;
}
