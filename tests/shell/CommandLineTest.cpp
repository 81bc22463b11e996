// "-config FILE" and "-exit" on the command line, as the entry splits it
// (CommandLineToArgvW), and what the program makes of the file's name.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "framework/KHolders.h"
#include "shell/CommandLine.h"
#include "shell/SingleCopy.h"
#include "tests/support/TestSupport.h"

namespace {

const wchar_t missingName[] =
    L"\"-config\" needs the name of a settings file, for example:\nsonvire.exe -config room.ini";
const wchar_t secondFile[] = L"\"-config\" may be given once: name one settings file.";

// The arguments of a whole command line, split as the program's entry splits it.
class SplitCommandLine {
 public:
  explicit SplitCommandLine(const wchar_t* commandLine) {
    int count = 0;
    wchar_t** items = CommandLineToArgvW(commandLine, &count);
    for (int i = 0; items && i < count; ++i) strings.emplace_back(items[i]);
    LocalFree(items);
    for (KString& s : strings) pointers.push_back(&s);
  }
  CommandRequest Read() { return ReadCommandRequest(pointers.data(), static_cast<int>(pointers.size())); }

 private:
  std::vector<KString> strings;
  std::vector<KString*> pointers;
};

struct RequestCase {
  const wchar_t* commandLine;
  bool exitCopy;
  const wchar_t* fileName;  // null: none named
  const wchar_t* problem;   // null: none
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << KString(c.commandLine).NarrowText(); }

class CommandRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(CommandRequests, FindConfigAndExitWhereverTheyStand) {
  const RequestCase& c = GetParam();
  const CommandRequest request = SplitCommandLine(c.commandLine).Read();
  EXPECT_EQ(request.exitCopy, c.exitCopy);
  EXPECT_EQ(request.fileNamed, c.fileName != nullptr);
  EXPECT_STREQ(request.fileName.Text(), c.fileName ? c.fileName : L"");
  EXPECT_STREQ(request.problem.Text(), c.problem ? c.problem : L"");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandRequests,
    ::testing::Values(
        RequestCase{L"sonvire.exe", false, nullptr, nullptr},
        RequestCase{L"sonvire.exe -start -debug", false, nullptr, nullptr},
        RequestCase{L"sonvire.exe -config b.ini", false, L"b.ini", nullptr},
        RequestCase{L"sonvire.exe -config b.ini -start", false, L"b.ini", nullptr},
        // after the first "-start", where the scan for -start and -debug has ended
        RequestCase{L"sonvire.exe -start -debug -config b.ini", false, L"b.ini", nullptr},
        RequestCase{L"\"C:\\Program Files\\Sonvire\\sonvire.exe\" -config \"room a.ini\" -start", false,
                    L"room a.ini", nullptr},
        RequestCase{L"sonvire.exe -start -config \"C:\\Relay Rooms\\b.ini\"", false, L"C:\\Relay Rooms\\b.ini",
                    nullptr},
        RequestCase{L"sonvire.exe -config D:\\Klang\\R\u00e4ume\\\u65e5\u672c.ini", false,
                    L"D:\\Klang\\R\u00e4ume\\\u65e5\u672c.ini", nullptr},
        RequestCase{L"sonvire.exe \"-config\" b.ini", false, L"b.ini", nullptr},
        RequestCase{L"sonvire.exe -config", false, nullptr, missingName},
        RequestCase{L"sonvire.exe -start -config", false, nullptr, missingName},
        RequestCase{L"sonvire.exe -config \"\"", false, nullptr, missingName},
        RequestCase{L"sonvire.exe -config -start", false, nullptr, missingName},
        RequestCase{L"sonvire.exe -config -exit", false, nullptr, missingName},
        RequestCase{L"sonvire.exe -config a.ini -config b.ini", false, L"a.ini", secondFile},
        RequestCase{L"sonvire.exe -exit", true, nullptr, nullptr},
        RequestCase{L"sonvire.exe -exit -config b.ini", true, L"b.ini", nullptr},
        RequestCase{L"sonvire.exe -config b.ini -exit", true, L"b.ini", nullptr},
        // other letters, prefixes or trailing characters are not the options
        RequestCase{L"sonvire.exe -Config b.ini --config c.ini /config d.ini -EXIT /exit -exitx", false, nullptr,
                    nullptr},
        RequestCase{L"sonvire.exe \"-config \" b.ini \"-exit \"", false, nullptr, nullptr},
        // the program's own path is not an option
        RequestCase{L"-exit", false, nullptr, nullptr}));

// The settings files in a program folder that exists, with a folder in it.
class SettingsFileNames : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CreateDirectoryW(program.File(L"rooms").c_str(), nullptr)); }
  SettingsFile Resolve(const std::wstring& name) { return ResolveSettingsFile(name.c_str(), program.Path().c_str()); }
  ScratchDirectory program{L"sonvire program \u00e9t\u00e9"};
};

TEST_F(SettingsFileNames, ARelativeNameIsTakenInTheProgramsFolderAnAbsoluteOneAsItIs) {
  const std::wstring folder = program.Path();
  const std::wstring parent = folder.substr(0, folder.rfind(L'\\'));
  const struct {
    std::wstring name;
    std::wstring path;
  } cases[] = {
      {L"b.ini", folder + L"\\b.ini"},
      {L"room a.ini", folder + L"\\room a.ini"},
      {L"rooms\\b.ini", folder + L"\\rooms\\b.ini"},
      {L"rooms/b.ini", folder + L"\\rooms\\b.ini"},
      {L".\\b.ini", folder + L"\\b.ini"},
      {L"..\\b.ini", parent + L"\\b.ini"},
      {L"rooms\\..\\b.ini", folder + L"\\b.ini"},
      {L"config.ini", folder + L"\\config.ini"},
      {L"D:\\Relay\\b.ini", L"D:\\Relay\\b.ini"},
      {L"D:/Relay/b.ini", L"D:\\Relay\\b.ini"},
      {L"D:\\Relay\\..\\b.ini", L"D:\\b.ini"},
      {L"\\\\server\\share\\b.ini", L"\\\\server\\share\\b.ini"},
      {L"\u65e5\u672c\\\u0431.ini", folder + L"\\\u65e5\u672c\\\u0431.ini"},
  };
  for (const auto& c : cases) {
    const SettingsFile file = Resolve(c.name);
    EXPECT_EQ(std::wstring(file.path.Text()), c.path) << KString(c.name.c_str()).NarrowText();
    EXPECT_TRUE(file.problem.IsEmptyText()) << file.problem.NarrowText();
  }
}

TEST_F(SettingsFileNames, AFolderOrANameNoFileCanHaveIsAProblem) {
  const std::wstring folder = program.Path();
  const struct {
    std::wstring name;
    std::wstring problem;
  } cases[] = {
      {L"rooms", L"\"-config rooms\" names the folder " + folder + L"\\rooms, not a settings file."},
      {L"ROOMS", L"\"-config ROOMS\" names the folder " + folder + L"\\ROOMS, not a settings file."},
      {L"rooms\\", L"\"-config rooms\\\" names the folder " + folder + L"\\rooms\\, not a settings file."},
      {L"new\\", L"\"-config new\\\" names the folder " + folder + L"\\new\\, not a settings file."},
      {L".", L"\"-config .\" names the folder " + folder + L", not a settings file."},
      {folder, L"\"-config " + folder + L"\" names the folder " + folder + L", not a settings file."},
      {L"b?.ini", L"\"-config b?.ini\": a file name cannot hold any of \"<>|?*."},
      {L"a|b.ini", L"\"-config a|b.ini\": a file name cannot hold any of \"<>|?*."},
      {L"a\"b.ini", L"\"-config a\"b.ini\": a file name cannot hold any of \"<>|?*."},
      {L"a\tb.ini", L"\"-config a\tb.ini\": a file name cannot hold any of \"<>|?*."},
      {L"", missingName},
  };
  for (const auto& c : cases) {
    const SettingsFile file = Resolve(c.name);
    EXPECT_EQ(std::wstring(file.problem.Text()), c.problem);
    EXPECT_TRUE(file.path.IsEmptyText()) << file.path.NarrowText();
  }
}

TEST_F(SettingsFileNames, EverySpellingOfAFileIsTheSameFileAndGetsTheSameInstanceName) {
  const std::wstring folder = program.Path();
  const std::wstring file = folder + L"\\b.ini";
  ASSERT_TRUE(WriteTextFile(file, "[sonvire]\r\n"));
  wchar_t shortFolder[MAX_PATH * 2] = {0};
  GetShortPathNameW(folder.c_str(), shortFolder, MAX_PATH * 2);
  std::wstring upper = folder;
  CharUpperBuffW(&upper[0], static_cast<DWORD>(upper.size()));
  const std::wstring spellings[] = {
      file,
      Resolve(L"b.ini").path.Text(),
      Resolve(L"B.INI").path.Text(),
      Resolve(L"rooms\\..\\b.ini").path.Text(),
      upper + L"\\B.ini",
      std::wstring(shortFolder) + L"\\b.ini",
  };
  EXPECT_NE(std::wstring(shortFolder), folder) << "the platform gave no short name to try";
  const KString name = SettingsInstanceName(file.c_str());
  for (const std::wstring& spelling : spellings) {
    EXPECT_TRUE(SameSettingsFile(spelling.c_str(), file.c_str())) << KString(spelling.c_str()).NarrowText();
    EXPECT_STREQ(SettingsInstanceName(spelling.c_str()).Text(), name.Text()) << KString(spelling.c_str()).NarrowText();
  }
  // A file not there yet (made at the first close), in a folder spelled short.
  EXPECT_TRUE(SameSettingsFile((std::wstring(shortFolder) + L"\\new.ini").c_str(), (folder + L"\\NEW.INI").c_str()));
  const std::wstring others[] = {folder + L"\\c.ini", folder + L"\\b.ini.bak", folder + L"\\rooms\\b.ini",
                                 L"D:\\b.ini"};
  for (const std::wstring& other : others) {
    EXPECT_FALSE(SameSettingsFile(other.c_str(), file.c_str())) << KString(other.c_str()).NarrowText();
    EXPECT_STRNE(SettingsInstanceName(other.c_str()).Text(), name.Text()) << KString(other.c_str()).NarrowText();
  }
}

// A kernel object's name holds no backslash past its namespace prefix and
// no more than MAX_PATH characters, whatever the path.
TEST(SettingsInstanceName, IsAValidObjectNameForAnyPath) {
  const std::wstring paths[] = {L"C:\\b.ini", L"C:\\" + std::wstring(300, L'd') + L"\\b.ini",
                                L"\\\\server\\share\\R\u00e4ume\\\u65e5\u672c.ini"};
  for (const std::wstring& path : paths) {
    const std::wstring name = SettingsInstanceName(path.c_str()).Text();
    EXPECT_EQ(name.find(L'\\'), std::wstring::npos) << KString(name.c_str()).NarrowText();
    KKernelHandle mutex(CreateMutexW(nullptr, FALSE, ClaimName(name.c_str()).Text()));
    EXPECT_TRUE(mutex.IsOpen()) << "error " << GetLastError();
  }
}

TEST(SettingsName, IsTheFilesNameWithoutFolderAndExtensionExceptForTheDefaultFile) {
  const wchar_t defaultPath[] = L"C:\\Tools\\Sonvire\\config.ini";
  const struct {
    const wchar_t* path;
    const wchar_t* name;
  } cases[] = {
      {L"C:\\Tools\\Sonvire\\config.ini", L""},
      {L"c:\\TOOLS\\sonvire\\CONFIG.INI", L""},
      {L"C:\\Tools\\Sonvire\\b.ini", L"b"},
      {L"C:\\Tools\\Sonvire\\room a.ini", L"room a"},
      {L"C:\\Tools\\Sonvire\\a.b.ini", L"a.b"},
      {L"C:\\Tools\\Sonvire\\settings", L"settings"},
      {L"C:\\Tools\\Sonvire\\.ini", L".ini"},
      {L"D:\\Other\\config.ini", L"config"},
      {L"D:\\R\u00e4ume\\\u65e5\u672c.ini", L"\u65e5\u672c"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(SettingsName(c.path, defaultPath).Text(), c.name) << KString(c.path).NarrowText();
}

TEST(RelaunchParameters, KeepTheSettingsFileUnlessItIsTheDefaultOne) {
  const wchar_t defaultPath[] = L"C:\\Tools\\Sonvire\\config.ini";
  const struct {
    const wchar_t* path;
    const wchar_t* parameters;
  } cases[] = {
      {L"C:\\Tools\\Sonvire\\config.ini", L"-start"},
      {L"C:\\TOOLS\\Sonvire\\Config.ini", L"-start"},
      {L"C:\\Tools\\Sonvire\\b.ini", L"-start -config \"C:\\Tools\\Sonvire\\b.ini\""},
      {L"D:\\Relay Rooms\\\u65e5\u672c.ini", L"-start -config \"D:\\Relay Rooms\\\u65e5\u672c.ini\""},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(RelaunchParameters(c.path, defaultPath).Text(), c.parameters) << KString(c.path).NarrowText();
}

}  // namespace
