// Settings files and device tables as users' machines have them: every key
// with a value nobody meant, files in other encodings or not text at all,
// keys outside their section or twice, no sound devices, a saved device the
// list no longer has. The window must come up, show what the platform reads
// from the file by the settings rules, report nothing, and leave a file that
// the next run reads back the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "engine/RelayEngine.h"
#include "framework/KHolders.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/window/WindowTestSupport.h"
#include "window/ProfileWrite.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"

namespace {

const wchar_t section[] = L"sonvire";
const DWORD windowTextLength = 520;   // what the window reads of a text value, terminator included
const DWORD fullTextLength = 4096;    // far past any value written here
const wchar_t* const bufferSizes[] = {L"256", L"512", L"1024", L"2048"};
const wchar_t* const frameRates[] = {L"44100", L"48000", L"88200", L"96000", L"device"};
const wchar_t* const channelRules[] = {L"stereo", L"left", L"right", L"mono"};
const wchar_t* const sampleBits[] = {L"16", L"24"};

// --- The scripted device table ---------------------------------------------
// `deviceCount` input and output devices named as listed here; opens answer
// as winmm does: the mapper and listed ids open while there are devices,
// other ids are refused.
UINT deviceCount = 2;
std::vector<std::wstring> inputNames;
std::vector<std::wstring> outputNames;
std::vector<UINT> inputOpens;
std::vector<UINT> outputOpens;
int outputCloses = 0;

UINT WINAPI DeviceCount() { return deviceCount; }
MMRESULT WINAPI InputCaps(UINT_PTR id, LPWAVEINCAPSW caps, UINT) {
  lstrcpynW(caps->szPname, inputNames.at(id).c_str(), MAXPNAMELEN);
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI OutputCaps(UINT_PTR id, LPWAVEOUTCAPSW caps, UINT) {
  lstrcpynW(caps->szPname, outputNames.at(id).c_str(), MAXPNAMELEN);
  return MMSYSERR_NOERROR;
}
// The name a list shows at `position`; empty for no selection.
std::wstring ListedName(const std::vector<std::wstring>& names, int position) {
  if (position < 0) return L"";
  return position == 0 ? L"Microsoft Soundmapper" : names.at(position - 1);
}
MMRESULT OpenAnswer(UINT id) {
  if (deviceCount == 0) return MMSYSERR_NODRIVER;
  return id == WAVE_MAPPER || id < deviceCount ? MMSYSERR_NOERROR : MMSYSERR_BADDEVICEID;
}
// The tests only ever select inputs that are refused, so no relay runs on
// the scripted handles.
MMRESULT WINAPI InputOpen(LPHWAVEIN, UINT id, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD) {
  inputOpens.push_back(id);
  return OpenAnswer(id);
}
MMRESULT WINAPI OutputOpen(LPHWAVEOUT device, UINT id, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD) {
  outputOpens.push_back(id);
  *device = reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(0x5150));  // any handle: never used
  return OpenAnswer(id);
}
MMRESULT WINAPI OutputClose(HWAVEOUT) {
  outputCloses += 1;
  return MMSYSERR_NOERROR;
}

// --- What the platform reads from a settings file ---------------------------
struct Reading {
  int indevice, outdevice, bypass;
  std::wstring buffercount, buffersize, dsplib;  // dsplib whole, not cut
  std::wstring indevicename, outdevicename;
  std::wstring samplerate, channels, bits;
};

std::wstring ReadText(const wchar_t* key, const wchar_t* fallback, DWORD length) {
  std::vector<wchar_t> value(length);
  GetPrivateProfileStringW(section, key, fallback, value.data(), length, settingsPath.Text());
  return value.data();
}

int ReadInteger(const wchar_t* key, int fallback) {
  return static_cast<int>(GetPrivateProfileIntW(section, key, fallback, settingsPath.Text()));
}

// With the window's defaults. The platform's cache of the file is dropped
// first, so the file is read as it is on disk.
Reading ReadSettings() {
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, settingsPath.Text());
  return Reading{ReadInteger(L"indevice", -1),
                 ReadInteger(L"outdevice", -1),
                 ReadInteger(L"bypass", 0),
                 ReadText(L"buffercount", L"60", windowTextLength),
                 ReadText(L"buffersize", L"512", windowTextLength),
                 ReadText(L"dsplib", L"null", fullTextLength),
                 ReadText(L"indevicename", L"", fullTextLength),
                 ReadText(L"outdevicename", L"", fullTextLength),
                 ReadText(L"samplerate", L"", windowTextLength),
                 ReadText(L"channels", L"", windowTextLength),
                 ReadText(L"bits", L"", windowTextLength)};
}

// --- What the window shows, by the settings rules ---------------------------
struct Shown {
  int input, output;  // list positions; -1: nothing selected
  std::wstring count;
  int size;
  bool bypass;
  int rate = 0;  // position among the rates
  int channels = 0;  // position among the channel rules
  int bits = 0;      // position among the bits
};

bool operator==(const Shown& a, const Shown& b) {
  return a.input == b.input && a.output == b.output && a.count == b.count && a.size == b.size &&
         a.bypass == b.bypass && a.rate == b.rate && a.channels == b.channels && a.bits == b.bits;
}

std::string Utf8(const std::wstring& text) {
  std::string bytes(text.size() * 3, '\0');  // the most UTF-8 needs for a UTF-16 unit
  bytes.resize(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0],
                                   static_cast<int>(bytes.size()), nullptr, nullptr));
  return bytes;
}

std::ostream& operator<<(std::ostream& out, const Shown& s) {
  return out << "input " << s.input << ", output " << s.output << ", count \"" << Utf8(s.count) << "\", size "
             << s.size << ", bypass " << s.bypass << ", rate " << s.rate << ", channels " << s.channels
             << ", bits " << s.bits;
}

// Position value + 1 when the list (the mapper and deviceCount devices) has it.
int ListPosition(int value) {
  long long position = static_cast<long long>(value) + 1;
  return position >= 0 && position <= static_cast<long long>(deviceCount) ? static_cast<int>(position) : -1;
}

template <size_t count>
int Position(const wchar_t* const (&offered)[count], const std::wstring& text) {
  for (int position = 0; position < static_cast<int>(count); ++position)
    if (text == offered[position]) return position;
  return 0;
}

Shown ShownFor(const Reading& r) {
  return Shown{ListPosition(r.indevice), ListPosition(r.outdevice), r.buffercount, Position(bufferSizes, r.buffersize),
               r.bypass == 1, Position(frameRates, r.samplerate), Position(channelRules, r.channels),
               Position(sampleBits, r.bits)};
}

Shown ReadWindow(RelayWindow& window) {
  std::vector<HWND> controls = ChildControls(window.GetHWND());
  return Shown{ComboSelection(controls[inputDeviceListIndex]), ComboSelection(controls[outputDeviceListIndex]),
               WindowText(controls[bufferCountBoxIndex]), ComboSelection(controls[bufferSizeListIndex]),
               SendMessageW(controls[bypassCheckIndex], BM_GETCHECK, 0, 0) == BST_CHECKED,
               ComboSelection(controls[frameRateListIndex]), ComboSelection(controls[channelsListIndex]),
               ComboSelection(controls[bitsListIndex])};
}

// What a close must have written, as the platform reads it back.
void ExpectSaved(const Reading& saved, const Shown& shown, const Reading& before) {
  EXPECT_EQ(saved.indevice, shown.input - 1);
  EXPECT_EQ(saved.outdevice, shown.output - 1);
  int count = RelayEngine::ClampBufferCount(KString(shown.count.c_str()).ToInteger());
  EXPECT_EQ(saved.buffercount, std::to_wstring(count));
  EXPECT_EQ(saved.buffersize, bufferSizes[shown.size]);
  EXPECT_EQ(saved.dsplib, before.dsplib) << "a plug-in path that was not used stays as it was";
  EXPECT_EQ(saved.bypass, shown.bypass ? 1 : 0);
  EXPECT_EQ(saved.indevicename, ListedName(inputNames, shown.input));
  EXPECT_EQ(saved.outdevicename, ListedName(outputNames, shown.output));
  EXPECT_EQ(saved.samplerate, frameRates[shown.rate]);
  EXPECT_EQ(saved.channels, channelRules[shown.channels]);
  EXPECT_EQ(saved.bits, sampleBits[shown.bits]);
}

void ExpectSameReading(const Reading& a, const Reading& b) {
  EXPECT_EQ(a.indevice, b.indevice);
  EXPECT_EQ(a.outdevice, b.outdevice);
  EXPECT_EQ(a.buffercount, b.buffercount);
  EXPECT_EQ(a.buffersize, b.buffersize);
  EXPECT_EQ(a.dsplib, b.dsplib);
  EXPECT_EQ(a.bypass, b.bypass);
  EXPECT_EQ(a.indevicename, b.indevicename);
  EXPECT_EQ(a.outdevicename, b.outdevicename);
  EXPECT_EQ(a.samplerate, b.samplerate);
  EXPECT_EQ(a.channels, b.channels);
  EXPECT_EQ(a.bits, b.bits);
}

class ReliabilitySettings : public ::testing::Test {
 protected:
  void SetUp() override {
    deviceCount = 2;
    inputNames = {L"Line In A", L"Line In B"};
    outputNames = {L"Speakers A", L"Speakers B"};
    inputOpens.clear();
    outputOpens.clear();
    outputCloses = 0;
    scriptedDevices = WinmmWaveApi();
    scriptedDevices.inGetNumDevs = DeviceCount;
    scriptedDevices.inGetDevCaps = InputCaps;
    scriptedDevices.outGetNumDevs = DeviceCount;
    scriptedDevices.outGetDevCaps = OutputCaps;
    scriptedDevices.inOpen = InputOpen;
    scriptedDevices.outOpen = OutputOpen;
    scriptedDevices.outClose = OutputClose;
    savedWave = EngineState().wave;
    EngineState().wave = &scriptedDevices;
    settingsPath = directory.File(L"config.ini").c_str();
  }
  void TearDown() override { EngineState().wave = savedWave; }

  static void Close(RelayWindow& window) {
    CloseAndDrain(window.GetHWND());
    EXPECT_FALSE(IsWindow(window.GetHWND())) << "the close was refused";
  }

  // One run: the window shows what the platform reads by the rules, reports
  // nothing, and its close writes the values the rules give. Returns what
  // it showed.
  Shown RunOnce() {
    const Reading before = ReadSettings();
    const Shown expected = ShownFor(before);
    MessageBoxWatcher boxes;
    Shown shown;
    {
      RelayWindow window;
      shown = ReadWindow(window);
      EXPECT_EQ(shown, expected);
      Close(window);
    }
    PumpMessages(100);
    EXPECT_TRUE(boxes.Seen().empty()) << "a box was shown: " << Utf8(boxes.Seen()[0].text);
    ExpectSaved(ReadSettings(), shown, before);
    return shown;
  }

  // Two runs: the second shows what the first saved, and saves it unchanged.
  Shown RunTwice() {
    Shown first = RunOnce();
    const Reading saved = ReadSettings();
    Shown second = RunOnce();
    EXPECT_EQ(second.input, first.input);
    EXPECT_EQ(second.output, first.output);
    EXPECT_EQ(second.size, first.size);
    EXPECT_EQ(second.bypass, first.bypass);
    EXPECT_EQ(second.count, saved.buffercount);
    ExpectSameReading(ReadSettings(), saved);
    return first;
  }

  ScratchDirectory directory{L"sonvire bad settings"};
  WaveApi scriptedDevices{};
  const WaveApi* savedWave = nullptr;
};

// --- Every key with every kind of bad value ---------------------------------
struct BadValue {
  const char* name;
  std::string bytes;  // as they stand in the file (the file is in the ANSI code page)
};

const BadValue badValues[] = {
    {"Garbage", "q7%$junk"},
    {"Negative", "-5"},
    {"Huge", "99999999999"},
    {"LargestInteger", "2147483647"},
    {"SmallestInteger", "-2147483648"},
    {"LargestUnsigned", "4294967295"},
    {"PastTheLargestInteger", "2147483648"},
    {"Empty", ""},
    {"SixHundredCharacters", std::string(600, '7')},
    {"NonAscii", "\xFC\x80\xE9"},  // u-umlaut, euro sign, e-acute in Windows-1252
};

// No listed device has any of the bad values as its name.
const char* const keys[] = {"indevice", "outdevice", "buffercount",   "buffersize", "dsplib",  "bypass",
                            "indevicename", "outdevicename", "samplerate", "channels", "bits"};

struct KeyValueCase {
  const char* key;
  BadValue value;
};

void PrintTo(const KeyValueCase& c, std::ostream* out) { *out << c.key << "=" << c.value.name; }

std::vector<KeyValueCase> EveryKeyWithEveryBadValue() {
  std::vector<KeyValueCase> cases;
  for (const char* key : keys)
    for (const BadValue& value : badValues) cases.push_back(KeyValueCase{key, value});
  return cases;
}

class BadValues : public ReliabilitySettings, public ::testing::WithParamInterface<KeyValueCase> {};

TEST_P(BadValues, ShownByTheRulesNothingReportedAndSavedReadably) {
  const KeyValueCase& c = GetParam();
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(), std::string("[sonvire]\r\n") + c.key + "=" + c.value.bytes + "\r\n"));
  Shown shown = RunTwice();
  std::printf("  %s=%s: %s\n", c.key, c.value.name, ::testing::PrintToString(shown).c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, BadValues, ::testing::ValuesIn(EveryKeyWithEveryBadValue()),
                         [](const ::testing::TestParamInfo<KeyValueCase>& info) {
                           return std::string(info.param.key) + "_" + info.param.value.name;
                         });

// --- Whole files that are not what the program wrote ------------------------
std::string Utf16File(const std::wstring& text) {
  std::string bytes = "\xFF\xFE";
  bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  return bytes;
}

// Bytes of every value, NULs and line ends included, in a fixed pseudo-random order.
std::string BinaryFile() {
  std::string bytes;
  unsigned int state = 12345;
  for (int i = 0; i < 4096; ++i) {
    state = state * 1103515245u + 12345u;  // the C standard's example generator
    bytes.push_back(static_cast<char>(state >> 16));
  }
  return bytes;
}

struct FileCase {
  const char* name;
  std::string bytes;
  Shown shown;  // what the window must show
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class BadFiles : public ReliabilitySettings, public ::testing::WithParamInterface<FileCase> {};

TEST_P(BadFiles, ShownByTheRulesNothingReportedAndSavedReadably) {
  const FileCase& c = GetParam();
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(), c.bytes));
  EXPECT_EQ(RunTwice(), c.shown);
}

const Shown defaults{0, 0, L"60", 1, false};

INSTANTIATE_TEST_SUITE_P(
    Table, BadFiles,
    ::testing::Values(
        // Notepad's "Unicode": the platform reads and writes such a file as UTF-16.
        FileCase{"Utf16WithByteOrderMark",
                 Utf16File(L"[sonvire]\r\nindevice=1\r\noutdevice=0\r\nbuffercount=77\r\nbuffersize=1024\r\n"
                           L"dsplib=C:\\\x041F\x043B\x0430\x0433\x0438\x043D\x044B\\missing.dll\r\nbypass=1\r\n"),
                 Shown{2, 1, L"77", 2, true}},
        FileCase{"Utf8WithByteOrderMark",
                 "\xEF\xBB\xBF[sonvire]\r\nindevice=0\r\nbuffercount=45\r\nbuffersize=2048\r\n",
                 Shown{1, 0, L"45", 3, false}},
        FileCase{"Binary", BinaryFile(), defaults},
        FileCase{"KeysWithoutASection", "indevice=1\r\nbuffercount=200\r\nbypass=1\r\n", defaults},
        FileCase{"KeysUnderAnotherSection", "[sonvire2]\r\nindevice=1\r\nbypass=1\r\n", defaults},
        FileCase{"SectionNameInCapitals", "[SONVIRE]\r\nindevice=1\r\nbuffercount=99\r\n", Shown{2, 0, L"99", 1, false}},
        FileCase{"DuplicateKeysFirstCounts",
                 "[sonvire]\r\nindevice=1\r\nindevice=0\r\nbuffercount=100\r\nbuffercount=20\r\nbypass=1\r\nbypass=0\r\n",
                 Shown{2, 0, L"100", 1, true}},
        FileCase{"DuplicateSectionsFirstCounts",
                 "[sonvire]\r\nindevice=1\r\n[other]\r\nk=v\r\n[sonvire]\r\nbuffersize=1024\r\n",
                 Shown{2, 0, L"60", 1, false}},
        FileCase{"NoLineEndAtTheEnd", "[sonvire]\r\nbuffercount=33", Shown{0, 0, L"33", 1, false}},
        FileCase{"UnixLineEnds", "[sonvire]\nindevice=0\noutdevice=1\nbuffercount=250\n", Shown{1, 2, L"250", 1, false}},
        FileCase{"SpacesAroundKeysAndValues", "[sonvire]\r\n  indevice = 1  \r\nbuffersize = 1024 \r\n",
                 Shown{2, 0, L"60", 2, false}},
        FileCase{"RateWithSpacesAndDuplicates", "[sonvire]\r\nsamplerate = 96000 \r\nsamplerate=48000\r\n",
                 Shown{0, 0, L"60", 1, false, 3}},
        FileCase{"EmptyFile", "", defaults}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST_F(ReliabilitySettings, Utf16FileStaysUtf16AndKeepsItsPluginPath) {
  const std::wstring plugin = L"C:\\\x041F\x043B\x0430\x0433\x0438\x043D\x044B\\missing.dll";
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(), Utf16File(L"[sonvire]\r\ndsplib=" + plugin + L"\r\n")));
  RunOnce();
  EXPECT_EQ(ReadWholeFile(settingsPath.Text()).substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(ReadSettings().dsplib, plugin);
}

// A save that fails leaves nothing beside the settings: the new file it
// wrote is gone again.
void ExpectNoReplacementLeft() {
  const DWORD attributes = GetFileAttributesW((std::wstring(settingsPath.Text()) + L".new").c_str());
  EXPECT_TRUE(attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
      << "config.ini.new was left behind";
}

TEST_F(ReliabilitySettings, AFolderNamedLikeTheFileIsReportedAtTheClose) {
  ASSERT_TRUE(CreateDirectoryW(settingsPath.Text(), nullptr));
  MessageBoxWatcher boxes;
  {
    RelayWindow window;
    EXPECT_EQ(ReadWindow(window), defaults);
    Close(window);
  }
  ExpectSaveFailureReported(boxes);
  EXPECT_FALSE(FileExists(settingsPath.Text()));
  ExpectNoReplacementLeft();
}

// Another program holds the file open without letting it be replaced (an
// editor, a backup): the new file is written, cannot take the old one's
// place, and goes again; the old file keeps every byte.
TEST_F(ReliabilitySettings, AFileHeldOpenByAnotherProgramIsReportedAndKeptWhole) {
  const std::string before = "[other]\r\nkey=value\r\n[sonvire]\r\nbuffercount=5\r\n";
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(), before));
  MessageBoxWatcher boxes;
  {
    KKernelHandle held(CreateFileW(settingsPath.Text(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.IsOpen());
    RelayWindow window;
    Close(window);
  }
  ExpectSaveFailureReported(boxes);
  EXPECT_EQ(ReadWholeFile(settingsPath.Text()), before);
  ExpectNoReplacementLeft();
}

// A full disk under the profile functions: every write of a key leaves the
// file cut to half its length on the disk, and the call still says the
// write was made.
BOOL WINAPI WriteOnAFullDisk(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR path) {
  const BOOL made = WritePrivateProfileStringW(section, key, value, path);
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, path);  // on the disk now, and read anew next time
  const std::string bytes = ReadWholeFile(path);
  WriteTextFile(path, bytes.substr(0, bytes.size() / 2));
  return made;
}

// The new file does not read back as the save wrote it: it is never put in
// the old one's place, which keeps every byte, and the close says so.
TEST_F(ReliabilitySettings, ASaveThatDoesNotReadBackIsReportedAndTheOldFileKeptWhole) {
  const std::string before = "[other]\r\nkey=value\r\n[sonvire]\r\nbuffercount=5\r\n";
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(), before));
  MessageBoxWatcher boxes;
  const ProfileWriteCall platformWrite = settingsProfileWrite;
  settingsProfileWrite = WriteOnAFullDisk;
  {
    RelayWindow window;
    Close(window);
  }
  settingsProfileWrite = platformWrite;
  ExpectSaveFailureReported(boxes);
  EXPECT_EQ(ReadWholeFile(settingsPath.Text()), before);
  ExpectNoReplacementLeft();
}

// Device names the platform would not read back as they were written: one
// cut to its field that ends in a space, which the reading trims; one in a
// script the ANSI code page lacks; one in quotes, and one that begins with a
// space. Each is saved as it is listed and followed after the device moved.
struct ListedNameCase {
  const char* name;
  std::wstring device;
};

void PrintTo(const ListedNameCase& c, std::ostream* out) { *out << c.name; }

class NamesAsListed : public ReliabilitySettings, public ::testing::WithParamInterface<ListedNameCase> {};

TEST_P(NamesAsListed, AreSavedAsTheyAreAndFollowedWhereverTheDeviceIsListed) {
  const std::wstring& device = GetParam().device;
  inputNames = {L"Line In A", device};
  outputNames = {L"Speakers A", device};
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(), "[sonvire]\r\nindevice=1\r\noutdevice=1\r\n"));
  Shown first = RunOnce();
  ASSERT_EQ(first.input, 2);
  EXPECT_EQ(ReadSettings().indevicename, device);
  EXPECT_EQ(ReadSettings().outdevicename, device);

  inputNames = {device, L"Line In A"};
  outputNames = {device, L"Speakers A"};
  Shown moved;
  {
    RelayWindow window;
    moved = ReadWindow(window);
    Close(window);
  }
  EXPECT_EQ(moved.input, 1);
  EXPECT_EQ(moved.output, 1);
  EXPECT_EQ(ReadSettings().indevicename, device);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NamesAsListed,
    ::testing::Values(ListedNameCase{"CutToTheFieldEndingInASpace", L"Line In (High Definition Audio "},
                      ListedNameCase{"OutsideTheCodePage", L"\x041C\x0438\x043A\x0440\x043E\x0444\x043E\x043D"},
                      ListedNameCase{"InQuotes", L"\"Studio\""},
                      ListedNameCase{"BeginningWithASpace", L" USB Mic"}),
    [](const ::testing::TestParamInfo<ListedNameCase>& info) { return std::string(info.param.name); });

// --- Devices -----------------------------------------------------------------
// Presses Start; expects the one error box `text`, and the window stopped
// again with its settings controls enabled.
void ExpectStartRefused(RelayWindow& window, const wchar_t* text) {
  MessageBoxWatcher boxes;
  window.ButtonPressed(window.StartButton());
  ASSERT_TRUE(boxes.WaitFor(1, 5000));
  std::vector<SeenMessageBox> seen = boxes.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, L"Error");
  EXPECT_EQ(seen[0].text, text);
  std::vector<HWND> controls = ChildControls(window.GetHWND());
  EXPECT_EQ(WindowText(controls[startButtonIndex]), L"Start");
  EXPECT_FALSE(EngineState().running);
  for (int index : settingsControls)
    EXPECT_TRUE(IsWindowEnabled(controls[index])) << "control " << index;
}

TEST_F(ReliabilitySettings, NoSoundDevicesAtAll) {
  deviceCount = 0;
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(), "[sonvire]\r\nindevice=0\r\noutdevice=1\r\n"));
  {
    RelayWindow window;
    std::vector<HWND> controls = ChildControls(window.GetHWND());
    for (int list : {inputDeviceListIndex, outputDeviceListIndex}) {
      ASSERT_EQ(ComboCount(controls[list]), 1);
      EXPECT_EQ(ComboText(controls[list], 0), L"Microsoft Soundmapper");
      EXPECT_EQ(ComboSelection(controls[list]), -1) << "the saved device is not there";
    }
    ExpectStartRefused(window, L"Cannot open output device!");
    EXPECT_EQ(outputOpens, std::vector<UINT>{static_cast<UINT>(-2)});
    EXPECT_TRUE(inputOpens.empty());
    // The mapper, with nothing behind it, is refused the same way.
    SendMessageW(controls[outputDeviceListIndex], CB_SETCURSEL, 0, 0);
    SendMessageW(controls[inputDeviceListIndex], CB_SETCURSEL, 0, 0);
    ExpectStartRefused(window, L"Cannot open output device!");
    EXPECT_EQ(outputOpens.back(), WAVE_MAPPER);
    EXPECT_EQ(outputCloses, 0);
    Close(window);
  }
  Reading saved = ReadSettings();
  EXPECT_EQ(saved.indevice, -1);
  EXPECT_EQ(saved.outdevice, -1);
}

TEST_F(ReliabilitySettings, SavedInputDeviceTheListLacks) {
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(), "[sonvire]\r\nindevice=7\r\n"));
  for (int run = 0; run < 2; ++run) {  // the saved -2 selects nothing again
    SCOPED_TRACE(run == 0 ? "indevice 7" : "indevice -2, as saved");
    RelayWindow window;
    std::vector<HWND> controls = ChildControls(window.GetHWND());
    EXPECT_EQ(ComboSelection(controls[inputDeviceListIndex]), -1);
    ExpectStartRefused(window, L"Cannot open input device!");
    EXPECT_EQ(inputOpens.back(), static_cast<UINT>(-2));
    EXPECT_EQ(outputCloses, run + 1) << "the output opened for the start is closed again";
    Close(window);
    EXPECT_EQ(ReadSettings().indevice, -2);
  }
}

// --- A saved device whose place in the list changed ---------------------------
// The first run starts from a file of positions only (Line In B, Speakers A)
// and saves the names; the second run lists these devices.
struct MovedDevicesCase {
  const char* name;
  std::vector<std::wstring> inputs, outputs;
  bool namesKept;  // false: the names are taken out of the file between the runs
  int input, output;  // the positions the second run shows
};

void PrintTo(const MovedDevicesCase& c, std::ostream* out) { *out << c.name; }

class MovedDevices : public ReliabilitySettings, public ::testing::WithParamInterface<MovedDevicesCase> {};

TEST_P(MovedDevices, TheSavedNameSelectsTheDeviceWhereverItIsListed) {
  const MovedDevicesCase& c = GetParam();
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(), "[sonvire]\r\nindevice=1\r\noutdevice=0\r\n"));
  Shown first = RunOnce();
  ASSERT_EQ(first.input, 2);
  ASSERT_EQ(first.output, 1);
  ASSERT_EQ(ReadSettings().indevicename, L"Line In B");
  ASSERT_EQ(ReadSettings().outdevicename, L"Speakers A");
  if (!c.namesKept) {
    WritePrivateProfileStringW(section, L"indevicename", nullptr, settingsPath.Text());
    WritePrivateProfileStringW(section, L"outdevicename", nullptr, settingsPath.Text());
  }

  ASSERT_EQ(c.inputs.size(), c.outputs.size());
  deviceCount = static_cast<UINT>(c.inputs.size());
  inputNames = c.inputs;
  outputNames = c.outputs;
  MessageBoxWatcher boxes;
  Shown shown;
  {
    RelayWindow window;
    shown = ReadWindow(window);
    Close(window);
  }
  PumpMessages(100);
  EXPECT_TRUE(boxes.Seen().empty());
  EXPECT_EQ(shown.input, c.input);
  EXPECT_EQ(shown.output, c.output);
  Reading saved = ReadSettings();
  EXPECT_EQ(saved.indevice, c.input - 1);
  EXPECT_EQ(saved.outdevice, c.output - 1);
  EXPECT_EQ(saved.indevicename, ListedName(inputNames, c.input));
  EXPECT_EQ(saved.outdevicename, ListedName(outputNames, c.output));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MovedDevices,
    ::testing::Values(
        MovedDevicesCase{"PluggedInBefore", {L"USB Mic", L"Line In A", L"Line In B"},
                         {L"USB Headset", L"Speakers A", L"Speakers B"}, true, 3, 2},
        MovedDevicesCase{"OrderSwapped", {L"Line In B", L"Line In A"}, {L"Speakers B", L"Speakers A"}, true, 1, 2},
        MovedDevicesCase{"UnpluggedBefore", {L"Line In B"}, {L"Speakers A"}, true, 1, 1},
        MovedDevicesCase{"GoneThePositionCounts", {L"Line In A", L"Line In C"}, {L"Speakers C", L"Speakers B"},
                         true, 2, 1},
        MovedDevicesCase{"SameNameAtThePositionStays", {L"Line In B", L"Line In B"},
                         {L"Speakers A", L"Speakers A"}, true, 2, 1},
        MovedDevicesCase{"FileWithoutNamesThePositionCounts", {L"USB Mic", L"Line In A", L"Line In B"},
                         {L"USB Headset", L"Speakers A", L"Speakers B"}, false, 2, 1}),
    [](const ::testing::TestParamInfo<MovedDevicesCase>& info) { return std::string(info.param.name); });

}  // namespace
