// kestrum-decode FILE: prints a Kestrum report file as UTF-8 text, exactly
// as Kestrum built it (CR LF line ends). Exit 0 when printed, 1 when the file
// cannot be read or is not a report, 2 for a wrong command line.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/kestrum-decode/KestrumDecode.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

int Decode(const std::filesystem::path& file) {
  const std::string name = file.u8string();
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kestrum-decode: cannot open %s\n", name.c_str());
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "kestrum-decode: cannot read %s\n", name.c_str());
    return 1;
  }
  const DecodedReport report = DecodeKestrumReport(bytes);
  if (!report.decoded) {
    std::fprintf(stderr, "kestrum-decode: %s is not a Kestrum report: %s\n", name.c_str(),
                 report.error.c_str());
    return 1;
  }
  std::fwrite(report.text.data(), 1, report.text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr, "usage: kestrum-decode FILE\n  prints a kestrum.dat report as UTF-8 text\n");
  return 2;
}

}  // namespace

#ifdef _WIN32
// Wide arguments, so file names in any language open; binary output, so the
// report's CR LF line ends are not doubled.
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  return argc == 2 ? Decode(argv[1]) : Usage();
}
#else
int main(int argc, char** argv) { return argc == 2 ? Decode(argv[1]) : Usage(); }
#endif
