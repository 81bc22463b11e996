#include "framework/ModuleDirectory.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/KUtilities.h"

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

}  // namespace
