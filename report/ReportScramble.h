// The scrambled form of a Kestrum report, shared by Kestrum and every reader
// of its file so the two can never disagree. Plain C++, no Windows headers:
// the support decoder builds from it on any host.
//
// File layout: the report's UTF-16 code units, little-endian, then one zero
// byte (the low byte of the terminator), every byte exclusive-or-ed with
// reportScrambleKey. So a report of n units is 2 * n + 1 bytes and the last
// byte of the file is the key itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Any non-zero byte hides the text; the high bit is set so that ASCII letters
// and the zero high bytes of UTF-16 all turn into non-printable bytes and the
// file does not read as text in an editor.
constexpr unsigned char reportScrambleKey = 0xB5;

// Exclusive-or with the key; applying it twice gives the bytes back.
inline void ToggleReportScramble(unsigned char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) bytes[i] ^= reportScrambleKey;
}

// The file's bytes for `count` UTF-16 units (wchar_t on Windows, char16_t elsewhere).
template <typename Unit>
std::vector<unsigned char> ScrambleReport(const Unit* units, std::size_t count) {
  std::vector<unsigned char> bytes(2 * count + 1, 0);  // the last byte stays the terminator's 0
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t unit = static_cast<std::uint16_t>(units[i]);
    bytes[2 * i] = static_cast<unsigned char>(unit & 0xFF);
    bytes[2 * i + 1] = static_cast<unsigned char>(unit >> 8);
  }
  ToggleReportScramble(bytes.data(), bytes.size());
  return bytes;
}

enum class UnscrambleFailure { None, EvenLength, LastByteNotZero };

struct UnscrambledReport {
  UnscrambleFailure failure = UnscrambleFailure::None;
  std::u16string text;  // the report's units when failure is None
};

// Reads a report file's bytes back; refuses what Kestrum cannot have written.
inline UnscrambledReport UnscrambleReport(const std::string& fileBytes) {
  UnscrambledReport result;
  if (fileBytes.size() % 2 == 0) {
    result.failure = UnscrambleFailure::EvenLength;
    return result;
  }
  std::vector<unsigned char> bytes(fileBytes.begin(), fileBytes.end());
  ToggleReportScramble(bytes.data(), bytes.size());
  if (bytes.back() != 0) {
    result.failure = UnscrambleFailure::LastByteNotZero;
    return result;
  }
  const std::size_t unitCount = bytes.size() / 2;
  result.text.resize(unitCount);
  for (std::size_t i = 0; i < unitCount; ++i)
    result.text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return result;
}
