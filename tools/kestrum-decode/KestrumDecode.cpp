#include "tools/kestrum-decode/KestrumDecode.h"

#include "report/ReportScramble.h"

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendUtf8(char32_t codePoint, std::string* out) {
  if (codePoint < 0x80) {
    out->push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

}  // namespace

std::string Utf8FromUtf16(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // A surrogate pair carries 10 bits in each half, above the first 0x10000 code points.
      AppendUtf8(0x10000 + ((static_cast<char32_t>(unit - 0xD800) << 10) | (text[i + 1] - 0xDC00)), &out);
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(kReplacementCharacter, &out);
    } else {
      AppendUtf8(unit, &out);
    }
  }
  return out;
}

DecodedReport DecodeKestrumReport(const std::string& fileBytes) {
  DecodedReport report;
  const UnscrambledReport unscrambled = UnscrambleReport(fileBytes);
  switch (unscrambled.failure) {
    case UnscrambleFailure::EvenLength:
      report.error = "its length, " + std::to_string(fileBytes.size()) +
                     " bytes, is even; a report is always an odd number of bytes";
      break;
    case UnscrambleFailure::LastByteNotZero:
      report.error = "its last byte does not unscramble to zero (a damaged file, or another key)";
      break;
    case UnscrambleFailure::None:
      report.decoded = true;
      report.text = Utf8FromUtf16(unscrambled.text);
      break;
  }
  return report;
}
