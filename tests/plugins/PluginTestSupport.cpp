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

const InvalidPlugin invalidPlugins[5] = {
    {"missing file", nullptr, nullptr},
    {"not a library", nullptr, "A text file, not a DLL.\r\n"},
    {"no winampDSPGetHeader2 export", L"dsp-no-export.dll", nullptr},
    {"no module 0", L"dsp-no-module.dll", nullptr},
    {"no header", L"dsp-no-header.dll", nullptr},
};

std::wstring PlaceInvalidPlugin(const InvalidPlugin& plugin, const ScratchDirectory& folder) {
  std::wstring path = folder.File(L"chosen plug-in.dll");
  if (plugin.fixture) {
    EXPECT_TRUE(CopyFileTo(FixturePath(plugin.fixture), path));
  } else if (plugin.contents) {
    EXPECT_TRUE(WriteTextFile(path, plugin.contents));
  }
  return path;
}

std::wstring PlaceRecorder(const ScratchDirectory& folder, const wchar_t* fileName) {
  std::wstring path = folder.File(fileName);
  EXPECT_TRUE(CopyFileTo(FixturePath(L"dsp-recorder.dll"), path));
  return path;
}

OwnerWindow::OwnerWindow()
    : window(CreateWindowExW(0, L"STATIC", L"Plug-in owner", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)) {}

OwnerWindow::~OwnerWindow() { DestroyWindow(window); }
