#include "report/ReportFile.h"

#include <vector>

#include "framework/KHolders.h"
#include "framework/ModuleDirectory.h"
#include "report/ReportScramble.h"

namespace {

bool IsFile(const KString& path) {
  const DWORD attributes = GetFileAttributesW(path.Text());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Writes `bytes` as the file at `path`, in place of any old file there: true
// when the file holds them and nothing else.
bool WriteReportAt(const KString& path, const std::vector<unsigned char>& bytes) {
  if (IsFile(path)) DeleteFileW(path.Text());
  KKernelHandle file(CreateFileW(path.Text(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) return false;
  DWORD written = 0;
  WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  // An old report that could not be deleted (another process holds it open)
  // was opened as it is: cut it so none of its bytes remain past the new end.
  const bool cut = SetEndOfFile(file.Get()) != 0;
  return written == bytes.size() && cut;
}

}  // namespace

bool WriteReportFileIn(const KString& directory, const KString& report) {
  if (directory.IsEmptyText()) return false;
  const std::vector<unsigned char> bytes =
      ScrambleReport(report.Text(), static_cast<std::size_t>(report.Length()));
  const KString path = directory + L"\\kestrum.dat";
  const KString besidePath = directory + L"\\kestrum-new.dat";
  if (WriteReportAt(path, bytes)) {
    DeleteFileW(besidePath.Text());  // an earlier run's, older than this one
    return true;
  }
  // An old report that another program holds open, and lets nobody delete
  // or write, stays as it is: the new one goes beside it, under a name that
  // says which of the two is new, rather than nowhere.
  return IsFile(path) && WriteReportAt(besidePath, bytes);
}

bool WriteReportFile(const KString& report) { return WriteReportFileIn(ModuleDirectory(), report); }
