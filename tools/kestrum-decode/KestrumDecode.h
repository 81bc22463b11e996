// Reading a Kestrum report file back, for support use. Plain C++: builds on
// Windows with the rest and natively on any host.
#pragma once

#include <string>

struct DecodedReport {
  bool decoded = false;
  std::string text;   // the report as UTF-8 when decoded
  std::string error;  // why the bytes are not a report, otherwise
};

DecodedReport DecodeKestrumReport(const std::string& fileBytes);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const std::u16string& text);
