// The resource libraries put into an exe what Windows reads from it: the
// icon, the manifest and the version information. This program links
// sonvire_resources itself; the carriers beside it link Kestrum's and Lorvant's.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/ModuleDirectory.h"
#include "resources/ResourceIds.h"

namespace {

// The icon group directory as stored in an RT_GROUP_ICON resource.
#pragma pack(push, 2)
struct IconGroupHeader {
  WORD reserved;
  WORD type;  // 1: icons
  WORD count;
};
struct IconGroupEntry {
  BYTE width;
  BYTE height;
  BYTE colourCount;
  BYTE reserved;
  WORD planes;
  WORD bitCount;
  DWORD bytesInRes;
  WORD id;  // the RT_ICON resource holding the image
};
#pragma pack(pop)

HMODULE ThisProgram() { return GetModuleHandleW(nullptr); }

std::string ResourceBytes(HMODULE module, const wchar_t* type, const wchar_t* name) {
  HRSRC found = FindResourceW(module, name, type);
  if (found == nullptr) return {};
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
  return bytes == nullptr ? std::string() : std::string(bytes, SizeofResource(module, found));
}

struct IconImage {
  IconGroupEntry entry;
  std::string bytes;  // BITMAPINFOHEADER, palette, XOR and AND bitmaps
};

std::vector<IconImage> SonvireIconImages() {
  std::string group = ResourceBytes(ThisProgram(), RT_GROUP_ICON, MAKEINTRESOURCEW(SONVIRE_ICON_RESOURCE));
  std::vector<IconImage> images;
  if (group.size() < sizeof(IconGroupHeader)) return images;
  IconGroupHeader header;
  memcpy(&header, group.data(), sizeof header);
  if (header.type != 1 || group.size() < sizeof header + header.count * sizeof(IconGroupEntry)) return images;
  for (WORD i = 0; i < header.count; ++i) {
    IconImage image;
    memcpy(&image.entry, group.data() + sizeof header + i * sizeof(IconGroupEntry), sizeof image.entry);
    image.bytes = ResourceBytes(ThisProgram(), RT_ICON, MAKEINTRESOURCEW(image.entry.id));
    images.push_back(image);
  }
  return images;
}

TEST(SonvireIcon, GroupHoldsEachSizeInEightAndThirtyTwoBitColour) {
  std::vector<IconImage> images = SonvireIconImages();
  std::set<std::pair<int, int>> sizeAndDepth;
  for (const IconImage& image : images) {
    SCOPED_TRACE(testing::Message() << "image " << image.entry.id);
    sizeAndDepth.insert({image.entry.width, image.entry.bitCount});
    EXPECT_EQ(image.entry.height, image.entry.width);
    ASSERT_EQ(image.bytes.size(), image.entry.bytesInRes);
    ASSERT_GE(image.bytes.size(), sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER dib;
    memcpy(&dib, image.bytes.data(), sizeof dib);
    EXPECT_EQ(dib.biWidth, image.entry.width);
    EXPECT_EQ(dib.biHeight, 2 * image.entry.width);  // XOR and AND bitmaps
    EXPECT_EQ(dib.biBitCount, image.entry.bitCount);
  }
  EXPECT_EQ(images.size(), 6u);
  std::set<std::pair<int, int>> expected{{16, 8}, {16, 32}, {32, 8}, {32, 32}, {48, 8}, {48, 32}};
  EXPECT_EQ(sizeAndDepth, expected);
}

// One image drawn on its own over a red background, read back as 0xRRGGBB.
class DrawnIcon {
 public:
  explicit DrawnIcon(const IconImage& image) : size(image.entry.width) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&pixels), nullptr, 0);
    old = SelectObject(dc, bitmap);
    for (int i = 0; i < size * size; ++i) pixels[i] = pureRed;
    std::string bytes = image.bytes;
    HICON icon = CreateIconFromResourceEx(reinterpret_cast<BYTE*>(&bytes[0]), static_cast<DWORD>(bytes.size()),
                                          TRUE, 0x00030000 /* the icon format version */, size, size, 0);
    drawn = icon != nullptr && DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
    if (icon != nullptr) DestroyIcon(icon);
  }
  ~DrawnIcon() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  DrawnIcon(const DrawnIcon&) = delete;
  DrawnIcon& operator=(const DrawnIcon&) = delete;

  static constexpr DWORD pureRed = 0xFF0000;
  bool drawn = false;
  // At a point given in sixteenths of the icon's size, the icon's own drawing grid.
  DWORD At(double sixteenthsX, double sixteenthsY) const {
    return pixels[int(sixteenthsY * size / 16) * size + int(sixteenthsX * size / 16)] & 0xFFFFFF;
  }

 private:
  int size;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  DWORD* pixels = nullptr;
};

int Red(DWORD rgb) { return (rgb >> 16) & 0xFF; }
int Green(DWORD rgb) { return (rgb >> 8) & 0xFF; }
int Blue(DWORD rgb) { return rgb & 0xFF; }

TEST(SonvireIcon, EveryImageShowsAWhiteSpeakerOnABlueTileWithClearCorners) {
  std::vector<IconImage> images = SonvireIconImages();
  ASSERT_FALSE(images.empty());
  for (const IconImage& image : images) {
    SCOPED_TRACE(testing::Message() << image.entry.width << " px, " << image.entry.bitCount << " bit");
    DrawnIcon drawn(image);
    ASSERT_TRUE(drawn.drawn);
    // The rounded corner lets the background through (32-bit edges blend a little).
    DWORD corner = drawn.At(0, 0);
    EXPECT_GE(Red(corner), 0xE0) << std::hex << corner;
    EXPECT_LE(Green(corner) + Blue(corner), 0x40) << std::hex << corner;
    // The speaker's box spans 2..5 by 6..10 sixteenths.
    DWORD speaker = drawn.At(3.5, 8);
    EXPECT_GE(Red(speaker), 0xF0) << std::hex << speaker;
    EXPECT_GE(Green(speaker), 0xF0) << std::hex << speaker;
    EXPECT_GE(Blue(speaker), 0xF0) << std::hex << speaker;
    // Above the cone's top (3 sixteenths), inside the one-pixel rim: the blue tile.
    DWORD tile = drawn.At(8, 2);
    EXPECT_GT(Blue(tile), 0x80) << std::hex << tile;
    EXPECT_LT(Red(tile), Blue(tile) / 2) << std::hex << tile;
  }
}

class SonvireIconSize : public testing::TestWithParam<int> {};

TEST_P(SonvireIconSize, LoadsAtThatSize) {
  const int size = GetParam();
  HICON icon = static_cast<HICON>(LoadImageW(ThisProgram(), MAKEINTRESOURCEW(SONVIRE_ICON_RESOURCE), IMAGE_ICON,
                                             size, size, 0));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP colour{};
  EXPECT_TRUE(GetObjectW(info.hbmColor, sizeof colour, &colour));
  EXPECT_EQ(colour.bmWidth, size);
  EXPECT_EQ(colour.bmHeight, size);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
}

INSTANTIATE_TEST_SUITE_P(EachStoredSize, SonvireIconSize, testing::Values(16, 32, 48));

TEST(SonvireIcon, LoadsAtTheSystemDefaultSizeAsTheMainWindowAsks) {
  HICON icon = static_cast<HICON>(LoadImageW(ThisProgram(), MAKEINTRESOURCEW(SONVIRE_ICON_RESOURCE), IMAGE_ICON,
                                             0, 0, LR_DEFAULTSIZE));
  EXPECT_NE(icon, nullptr);
  if (icon != nullptr) DestroyIcon(icon);
}

// Version 6 lives in its own side-by-side assembly; without the manifest's
// dependency the loader takes version 5 from the system folder. (Wine's copy
// reports 5.81 from DllGetVersion even as version 6, so the path tells.)
TEST(SonvireManifest, LoadsTheCommonControlsFromTheirVersionSixAssembly) {
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  ASSERT_NE(comctl, nullptr);
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(comctl, path, MAX_PATH);
  FreeLibrary(comctl);
  std::wstring lowered = path;
  CharLowerW(&lowered[0]);
  EXPECT_NE(lowered.find(L"\\winsxs\\x86_microsoft.windows.common-controls_6595b64144ccf1df_6."), std::wstring::npos)
      << testing::PrintToString(std::wstring(path));
}

// The loader reads the manifest: this program, which carries Sonvire's, runs
// aware of the DPI of each screen (per-monitor awareness, "PerMonitorV2" in
// the manifest), so the system never stretches its windows.
TEST(SonvireManifest, MakesTheProgramAwareOfTheDpiOfEachScreen) {
  using ThreadContextCall = DPI_AWARENESS_CONTEXT(WINAPI*)();
  using AwarenessCall = int(WINAPI*)(DPI_AWARENESS_CONTEXT);
  HMODULE user = GetModuleHandleW(L"user32.dll");
  auto threadContext = reinterpret_cast<ThreadContextCall>(
      reinterpret_cast<void*>(GetProcAddress(user, "GetThreadDpiAwarenessContext")));
  auto awareness = reinterpret_cast<AwarenessCall>(
      reinterpret_cast<void*>(GetProcAddress(user, "GetAwarenessFromDpiAwarenessContext")));
  ASSERT_NE(threadContext, nullptr);
  ASSERT_NE(awareness, nullptr);
  const int perMonitorAware = 2;  // DPI_AWARENESS_PER_MONITOR_AWARE
  EXPECT_EQ(awareness(threadContext()), perMonitorAware);
}

struct ProgramResources {
  const wchar_t* carrier;  // beside this test; null: this test program, which carries Sonvire's
  const wchar_t* fileName;
  const wchar_t* description;
  bool commonControls;
  bool dpiAware;  // a program with windows lays them out at each screen's DPI
};

// Opens the carrier (or this program) for reading its resources only.
class ResourceFile {
 public:
  explicit ResourceFile(const ProgramResources& program) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    path = program.carrier == nullptr ? self : std::wstring(ModuleDirectory().Text()) + L"\\" + program.carrier;
    module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  }
  ~ResourceFile() {
    if (module != nullptr) FreeLibrary(module);
  }
  ResourceFile(const ResourceFile&) = delete;
  ResourceFile& operator=(const ResourceFile&) = delete;

  std::wstring path;
  HMODULE module;
};

class ProgramResourcesTest : public testing::TestWithParam<ProgramResources> {};

TEST_P(ProgramResourcesTest, ManifestAsksToRunAsInvokerForCommonControlsAndDpiAwarenessWhereNeeded) {
  ResourceFile file(GetParam());
  ASSERT_NE(file.module, nullptr) << "cannot open " << testing::PrintToString(file.path);
  std::string manifest = ResourceBytes(file.module, RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID);
  ASSERT_FALSE(manifest.empty());
  EXPECT_NE(manifest.find(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"), std::string::npos);
  const char* commonControls[] = {R"(name="Microsoft.Windows.Common-Controls")", R"(version="6.0.0.0")",
                                  R"(processorArchitecture="*")", R"(publicKeyToken="6595b64144ccf1df")",
                                  R"(language="*")"};
  for (const char* attribute : commonControls) {
    EXPECT_EQ(manifest.find(attribute) != std::string::npos, GetParam().commonControls) << attribute;
  }
  // Each setting in the namespace that defines it: one anywhere else is not read.
  const char* dpiSettings[] = {
      R"(<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, PerMonitor</dpiAwareness>)",
      R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>)"};
  for (const char* setting : dpiSettings)
    EXPECT_EQ(manifest.find(setting) != std::string::npos, GetParam().dpiAware) << setting;
}

std::wstring VersionString(const std::vector<BYTE>& block, const wchar_t* name) {
  std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  wchar_t* text = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length) || text == nullptr) {
    return L"(missing)";
  }
  return text;
}

TEST_P(ProgramResourcesTest, VersionInformationNamesTheProgramAndTheProjectVersion) {
  ResourceFile file(GetParam());
  DWORD ignored = 0;
  std::vector<BYTE> block(GetFileVersionInfoSizeW(file.path.c_str(), &ignored));
  ASSERT_FALSE(block.empty()) << "no version information in " << testing::PrintToString(file.path);
  ASSERT_TRUE(GetFileVersionInfoW(file.path.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, DWORD(MAKELONG(SONVIRE_VERSION_MINOR, SONVIRE_VERSION_MAJOR)));
  EXPECT_EQ(fixed->dwFileVersionLS, DWORD(MAKELONG(0, SONVIRE_VERSION_PATCH)));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

  std::wstring version = std::to_wstring(SONVIRE_VERSION_MAJOR) + L"." + std::to_wstring(SONVIRE_VERSION_MINOR) +
                         L"." + std::to_wstring(SONVIRE_VERSION_PATCH);
  EXPECT_EQ(VersionString(block, L"FileDescription"), GetParam().description);
  EXPECT_EQ(VersionString(block, L"OriginalFilename"), GetParam().fileName);
  EXPECT_EQ(VersionString(block, L"ProductName"), L"Sonvire");
  EXPECT_EQ(VersionString(block, L"FileVersion"), version);
  EXPECT_EQ(VersionString(block, L"ProductVersion"), version);
}

INSTANTIATE_TEST_SUITE_P(
    EachProgram, ProgramResourcesTest,
    testing::Values(
        ProgramResources{nullptr, L"sonvire.exe", L"Sonvire live sound relay", true, true},
        ProgramResources{L"kestrum_resource_carrier.exe", L"Kestrum.exe", L"Kestrum sound device report", true,
                         true},
        ProgramResources{L"lorvant_resource_carrier.exe", L"Lorvant.exe", L"Lorvant logon launcher for Sonvire",
                         false, false}),
    [](const testing::TestParamInfo<ProgramResources>& info) {
      std::wstring name = info.param.fileName;
      return std::string(name.begin(), name.begin() + name.find(L'.'));
    });

}  // namespace
