#include "tests/window/WindowTestSupport.h"

#include <sstream>

std::vector<std::string> SettingsLines(const std::wstring& path) {
  std::istringstream file(ReadWholeFile(path));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}
