#include "framework/ModuleDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

TEST(ModuleDirectory, IsTheDirectoryOfThisProgramWithoutTrailingBackslash) {
  wchar_t path[MAX_PATH * 2] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH * 2), 0u);
  std::wstring expected(path);
  expected.erase(expected.rfind(L'\\'));

  KString directory = ModuleDirectory();
  EXPECT_STREQ(directory.Text(), expected.c_str());
  ASSERT_GT(directory.Length(), 0);
  EXPECT_NE(directory.CharAt(directory.Length() - 1), L'\\');
}

TEST(CutToDirectory, EndsThePathAtItsLastBackslash) {
  const struct {
    const wchar_t* path;
    const wchar_t* directory;
  } cases[] = {
      {L"C:\\Programs\\App\\app.exe", L"C:\\Programs\\App"},
      {L"C:\\App.exe", L"C:"},
      {L"\\\\server\\share\\app.exe", L"\\\\server\\share"},
      {L"C:\\dir\\", L"C:\\dir"},
      {L"\\app.exe", L""},
      {L"app.exe", L""},
      {L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::wstring buffer(c.path);
    CutToDirectory(&buffer[0]);
    EXPECT_STREQ(buffer.c_str(), c.directory);
  }
}

// --- Program paths of every length, through a stand-in for the platform call -
// It answers as older systems do: a path that does not fit fills the whole
// buffer, unterminated, and the buffer's length is returned.
std::wstring modulePath;
std::vector<DWORD> capacitiesAsked;

DWORD WINAPI ScriptedModulePath(HMODULE, LPWSTR buffer, DWORD capacity) {
  capacitiesAsked.push_back(capacity);
  const DWORD length = static_cast<DWORD>(modulePath.size());
  const DWORD copied = std::min(length, capacity);
  std::copy(modulePath.begin(), modulePath.begin() + copied, buffer);
  if (copied < capacity) buffer[copied] = 0;
  return copied;
}

// "C:\" and folders of ten characters down to "app.exe", `length` characters in all.
std::wstring DeepPath(size_t length) {
  std::wstring path = L"C:";
  while (path.size() + 11 + 8 <= length) path += L"\\folder-" + std::to_wstring(path.size() % 10) + L"x";
  path += std::wstring(length - 8 - path.size(), L'y');
  return path + L"\\app.exe";
}

struct PathCase {
  const char* name;
  std::wstring path;
  std::wstring directory;  // expected
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

std::wstring Parent(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

class ModuleDirectoryFromPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(ModuleDirectoryFromPath, IsTheWholeDirectoryOrNothing) {
  modulePath = GetParam().path;
  capacitiesAsked.clear();
  KString directory = ModuleDirectoryFrom(ScriptedModulePath);
  EXPECT_EQ(std::wstring(directory.Text()), GetParam().directory);
  ASSERT_FALSE(capacitiesAsked.empty());
  EXPECT_LE(capacitiesAsked.back(), 32768u) << "never more room than the longest path";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModuleDirectoryFromPath,
    ::testing::Values(PathCase{"Short", L"C:\\Programs\\App\\app.exe", L"C:\\Programs\\App"},
                      PathCase{"FitsTheFirstBuffer", DeepPath(519), Parent(DeepPath(519))},
                      PathCase{"FillsTheFirstBuffer", DeepPath(520), Parent(DeepPath(520))},
                      PathCase{"Deep", DeepPath(2000), Parent(DeepPath(2000))},
                      PathCase{"TheLongestPath", DeepPath(32767), Parent(DeepPath(32767))},
                      PathCase{"LongerThanAnyPath", DeepPath(32768), L""},
                      PathCase{"NoPathAtAll", L"", L""},
                      PathCase{"NoBackslash", L"app.exe", L""}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

}  // namespace
