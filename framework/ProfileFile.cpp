#include "framework/ProfileFile.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>

#include "framework/KHolders.h"

namespace {

// The platform trims a value it reads and takes one pair of matching quotes
// off it: a device name cut to its field may end in a space, and would be
// read back without it. Such a text is written in quotes, which the reading
// takes off again; any other is written as it is.
KString ProfileValue(const KString& text) {
  const wchar_t* value = text.Text();
  const int length = text.Length();
  if (length == 0) return text;
  const bool spaceAtAnEnd = std::iswspace(value[0]) || std::iswspace(value[length - 1]);
  const bool quotedAlready = length > 1 && (value[0] == L'"' || value[0] == L'\'') && value[length - 1] == value[0];
  return spaceAtAnEnd || quotedAlready ? KString(L"\"") + text + L"\"" : text;
}

// A file that is not UTF-16 is written in the ANSI code page, where a
// character outside it becomes '?' or a look-alike: a plug-in path or a
// device name in another script would be saved as one that names nothing.
bool FitsAnsiCodePage(const KString& text) {
  BOOL lost = FALSE;
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.Text(), -1, nullptr, 0, nullptr, &lost);
  return !lost;
}

const char utf16Mark[] = "\xFF\xFE";
const char utf8Mark[] = "\xEF\xBB\xBF";

// The settings file's bytes; a missing file has none. False when it is there
// and cannot be read whole (a folder in its place, a file locked by another
// program).
bool ReadSettingsBytes(const KString& path, std::string* bytes) {
  KKernelHandle file(CreateFileW(path.Text(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) return GetLastError() == ERROR_FILE_NOT_FOUND;
  char chunk[4096];
  DWORD got = 0;
  BOOL read = TRUE;
  while ((read = ReadFile(file.Get(), chunk, sizeof chunk, &got, nullptr)) && got > 0) bytes->append(chunk, got);
  return read != FALSE;
}

// The same text as UTF-16 with its byte order mark, which the platform then
// keeps: a file in the ANSI code page, or UTF-8 with its mark as the
// platform reads it.
std::string AsUtf16(const std::string& bytes) {
  const bool utf8 = bytes.compare(0, 3, utf8Mark) == 0;
  const char* text = bytes.data() + (utf8 ? 3 : 0);
  const int textBytes = static_cast<int>(bytes.size()) - (utf8 ? 3 : 0);
  const UINT codePage = utf8 ? CP_UTF8 : CP_ACP;
  std::wstring wide(1 + MultiByteToWideChar(codePage, 0, text, textBytes, nullptr, 0), L'\xFEFF');
  MultiByteToWideChar(codePage, 0, text, textBytes, &wide[1], static_cast<int>(wide.size()) - 1);
  return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
}

// A new file with exactly these bytes, on the disk; false when any of it
// could not be written.
bool WriteNewFile(const KString& path, const std::string& bytes) {
  KKernelHandle file(
      CreateFileW(path.Text(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) return false;
  DWORD written = 0;
  const bool complete = bytes.empty() || (WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                                    &written, nullptr) &&
                                          written == bytes.size());
  const bool flushed = FlushFileBuffers(file.Get()) != FALSE;
  return file.Close() && complete && flushed;
}

// What the platform reads of `path`: the names of its sections, or the lines
// of one of them, each ended by a null, as the profile functions return them.
template <typename Read>
std::wstring ProfileList(Read read) {
  for (DWORD room = 4096;; room *= 2) {
    std::wstring list(room, L'\0');
    const DWORD got = read(&list[0], room);
    if (got < room - 2) return list.substr(0, got);  // it said all it had
  }
}
std::wstring SectionNames(const KString& path) {
  return ProfileList([&](wchar_t* list, DWORD room) { return GetPrivateProfileSectionNamesW(list, room, path.Text()); });
}
std::wstring SectionLines(const KString& path, const wchar_t* name) {
  return ProfileList(
      [&](wchar_t* list, DWORD room) { return GetPrivateProfileSectionW(name, list, room, path.Text()); });
}
std::vector<std::wstring> Entries(const std::wstring& list) {
  std::vector<std::wstring> entries;
  for (size_t begin = 0; begin < list.size();) {
    const size_t end = list.find(L'\0', begin);
    entries.push_back(list.substr(begin, end - begin));
    begin = end == std::wstring::npos ? list.size() : end + 1;
  }
  return entries;
}
bool SameKey(const std::wstring& line, const wchar_t* key) {
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, line.c_str(), static_cast<int>(line.find(L'=')), key,
                        -1) == CSTR_EQUAL;
}

// The platform writes a profile without looking at what its writes did: a
// full disk leaves a file cut short, and the call still succeeds. So the new
// file is read back before it takes the old one's place: every section of
// the old file with every line it had, and this save's keys with their
// values. A file cut short lacks its end, which is always one of these.
bool HoldsTheSave(const KString& path, const wchar_t* section, const KString& saved,
                  const std::vector<SavedValue>& values) {
  const std::vector<std::wstring> oldSections = Entries(SectionNames(path));
  const std::vector<std::wstring> newSections = Entries(SectionNames(saved));
  for (const std::wstring& name : oldSections) {
    if (std::find(newSections.begin(), newSections.end(), name) == newSections.end()) return false;
    const std::vector<std::wstring> newLines = Entries(SectionLines(saved, name.c_str()));
    const bool ours = CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, name.c_str(), -1, section, -1) == CSTR_EQUAL;
    for (const std::wstring& line : Entries(SectionLines(path, name.c_str()))) {
      const bool rewritten = ours && std::any_of(values.begin(), values.end(),
                                                 [&](const SavedValue& v) { return SameKey(line, v.key); });
      if (!rewritten && std::find(newLines.begin(), newLines.end(), line) == newLines.end()) return false;
    }
  }
  for (const SavedValue& value : values) {
    std::vector<wchar_t> read(value.value.Length() + 2);  // room to see a longer value
    GetPrivateProfileStringW(section, value.key, L"", read.data(), static_cast<DWORD>(read.size()), saved.Text());
    if (std::wcscmp(value.value.Text(), read.data()) != 0) return false;  // an empty value too
  }
  return true;
}

// The platform keeps a profile it has read, and writes one it changed when
// it likes: this puts the file on the disk and forgets it.
void FlushProfile(const KString& path) { WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.Text()); }

}  // namespace

// The new file starts as a copy of the old one, in UTF-16 when a value needs
// it, and the platform writes the keys into it as it would into the old one:
// sections, keys and lines the program did not write stay as the platform
// keeps them.
bool WriteProfileFile(const KString& path, const wchar_t* section, const std::vector<SavedValue>& values,
                      ProfileWriteCall write) {
  std::string bytes;
  if (!ReadSettingsBytes(path, &bytes)) return false;
  const bool needsUtf16 = std::any_of(values.begin(), values.end(),
                                      [](const SavedValue& v) { return !FitsAnsiCodePage(v.value); });
  const bool utf16 = bytes.compare(0, 2, utf16Mark) == 0;
  const KString replacement = path + L".new";
  bool saved = WriteNewFile(replacement, needsUtf16 && !utf16 ? AsUtf16(bytes) : bytes);
  for (const SavedValue& value : values)
    saved = saved && write(section, value.key, ProfileValue(value.value).Text(), replacement.Text()) != FALSE;
  FlushProfile(replacement);
  saved = saved && HoldsTheSave(path, section, replacement, values);
  FlushProfile(replacement);
  if (saved &&
      MoveFileExW(replacement.Text(), path.Text(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  DeleteFileW(replacement.Text());
  return false;
}

