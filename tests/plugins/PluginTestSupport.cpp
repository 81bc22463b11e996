#include "tests/plugins/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

std::wstring FixturePath(const wchar_t* fileName) {
  return std::wstring(ModuleDirectory().Text()) + L"\\" + fileName;
}

bool IsLoaded(const std::wstring& path) { return GetModuleHandleW(path.c_str()) != nullptr; }

std::vector<RecordedCall> ReadRecordedCalls(const std::wstring& pluginPath) {
  std::istringstream log(ReadWholeFile(pluginPath + L".log"));
  std::vector<RecordedCall> calls;
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream fields(line);
    RecordedCall call;
    fields >> call.entry >> call.threadId;
    for (unsigned long value; fields >> value;) call.values.push_back(value);
    calls.push_back(call);
  }
  return calls;
}

std::vector<std::string> CallNames(const std::vector<RecordedCall>& calls) {
  std::vector<std::string> names;
  for (const RecordedCall& call : calls) names.push_back(call.entry);
  return names;
}

std::wstring PlaceRecorder(const ScratchDirectory& folder, const wchar_t* fileName, const wchar_t* fixture) {
  std::wstring path = folder.File(fileName);
  EXPECT_TRUE(CopyFileTo(FixturePath(fixture), path));
  return path;
}

OwnerWindow::OwnerWindow()
    : window(CreateWindowExW(0, L"STATIC", L"Plug-in owner", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)) {}

OwnerWindow::~OwnerWindow() { DestroyWindow(window); }
