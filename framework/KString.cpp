#include "framework/KString.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

const wchar_t emptyText[1] = {0};
const char emptyNarrowText[1] = {0};
volatile LONG liveBlocks = 0;

int MeasureText(const wchar_t* text) {
  return text ? static_cast<int>(std::wcslen(text)) : 0;
}

}  // namespace

LONG KString::LiveBlockCount() { return liveBlocks; }

KStringBlock* KString::AllocateBlock(int length) {
  KStringBlock* block = static_cast<KStringBlock*>(std::malloc(sizeof(KStringBlock)));
  block->referenceCount = 0;
  block->narrowCopy = nullptr;
  InitializeCriticalSection(&block->lock);
  block->text = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * (length + 1)));
  block->text[length] = 0;
  block->length = length;
  InterlockedIncrement(&liveBlocks);
  Take(block);
  return block;
}

KStringBlock* KString::NewBlock(const wchar_t* text, int length) {
  KStringBlock* block = AllocateBlock(length);
  if (length > 0) std::memcpy(block->text, text, sizeof(wchar_t) * length);
  return block;
}

KStringBlock* KString::BlockFromText(const wchar_t* text) {
  int length = MeasureText(text);
  return length == 0 ? nullptr : NewBlock(text, length);
}

void KString::Take(KStringBlock* block) {
  if (block) InterlockedIncrement(&block->referenceCount);
}

void KString::Release(KStringBlock* block) {
  if (!block || InterlockedDecrement(&block->referenceCount) != 0) return;
  std::free(block->narrowCopy);
  std::free(block->text);
  DeleteCriticalSection(&block->lock);
  std::free(block);
  InterlockedDecrement(&liveBlocks);
}

KString::KString(KStringBlock* takenBlock, bool) : block(takenBlock) {}

KString::KString() : block(nullptr) {}

KString::KString(const wchar_t* text) : block(BlockFromText(text)) {}

KString::KString(const char* utf8Text) : block(nullptr) {
  if (!utf8Text) return;
  int units = MultiByteToWideChar(CP_UTF8, 0, utf8Text, -1, nullptr, 0);
  if (units == 0) return;
  wchar_t* buffer = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * units));
  if (MultiByteToWideChar(CP_UTF8, 0, utf8Text, -1, buffer, units) != 0) {
    // The only way to a block of length 0: an empty UTF-8 text.
    block = NewBlock(buffer, units - 1);
  }
  std::free(buffer);
}

KString::KString(int value) : block(nullptr) {
  wchar_t buffer[33];
  wchar_t digits[33];
  int count = 0;
  // Work in unsigned arithmetic so that INT_MIN has a magnitude.
  unsigned int magnitude = value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
  do {
    digits[count++] = static_cast<wchar_t>(L'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int length = 0;
  if (value < 0) buffer[length++] = L'-';
  while (count > 0) buffer[length++] = digits[--count];
  buffer[length] = 0;
  block = NewBlock(buffer, length);
}

KString::KString(const KString& other) : block(other.block) { Take(block); }

KString& KString::operator=(const KString& other) {
  KStringBlock* old = block;
  Take(other.block);
  block = other.block;
  Release(old);
  return *this;
}

KString& KString::operator=(const wchar_t* text) {
  // The new block is made first: text may point into this string's own text.
  KStringBlock* old = block;
  block = BlockFromText(text);
  Release(old);
  return *this;
}

KString::~KString() { Release(block); }

const wchar_t* KString::Text() const { return block ? block->text : emptyText; }

const char* KString::NarrowText() const {
  if (!block) return emptyNarrowText;
  EnterCriticalSection(&block->lock);
  if (!block->narrowCopy) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, block->text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes != 0) {
      char* buffer = static_cast<char*>(std::malloc(bytes));
      if (WideCharToMultiByte(CP_UTF8, 0, block->text, -1, buffer, bytes, nullptr, nullptr) != 0)
        block->narrowCopy = buffer;
      else
        std::free(buffer);
    }
  }
  const char* result = block->narrowCopy;
  LeaveCriticalSection(&block->lock);
  return result;
}

KString KString::Concat(const KString& other) const {
  if (other.IsEmptyText()) return *this;
  int ownLength = Length();
  int otherLength = other.block->length;
  // One text allocation of the final size, filled in place.
  KStringBlock* joined = AllocateBlock(ownLength + otherLength);
  if (ownLength > 0) std::memcpy(joined->text, block->text, sizeof(wchar_t) * ownLength);
  std::memcpy(joined->text + ownLength, other.block->text, sizeof(wchar_t) * otherLength);
  return KString(joined, true);
}

KString KString::Slice(int first, int last) const {
  if (!(first >= 0 && first < last && last <= Length() - 1)) return KString();
  int units = last - first + 1;
  wchar_t* buffer = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * (units + 1)));
  std::memcpy(buffer, block->text + first, sizeof(wchar_t) * units);
  buffer[units] = 0;
  KString result(buffer);
  std::free(buffer);
  return result;
}

bool KString::SameAs(const KString& other) const {
  if (IsEmptyText() || other.IsEmptyText()) return false;
  return std::wcscmp(block->text, other.block->text) == 0;
}

bool KString::BeginsWithNarrow(char byte) const {
  if (IsEmptyText()) return false;
  const char* narrow = NarrowText();
  return narrow && narrow[0] == byte;
}

bool KString::BeginsWith(wchar_t unit) const {
  return !IsEmptyText() && block->text[0] == unit;
}

bool KString::FinishesWithNarrow(char byte) const {
  if (IsEmptyText()) return false;
  const char* narrow = NarrowText();
  if (!narrow || narrow[0] == 0) return false;
  return narrow[std::strlen(narrow) - 1] == byte;
}

bool KString::FinishesWith(wchar_t unit) const {
  return !IsEmptyText() && block->text[block->length - 1] == unit;
}

bool KString::IsQuoted() const {
  return Length() > 1 && BeginsWith(L'"') && FinishesWith(L'"');
}

wchar_t KString::CharAt(int index) const {
  if (index < 0 || index > Length() - 1) return 0xFFFF;
  return block->text[index];
}

int KString::Length() const { return block ? block->length : 0; }

bool KString::IsEmptyText() const { return !block || block->length == 0; }

int KString::ToInteger() const {
  if (IsEmptyText()) return 0;
  const wchar_t* p = block->text;
  while (*p == L' ' || (*p >= L'\t' && *p <= L'\r')) ++p;
  bool negative = false;
  if (*p == L'+' || *p == L'-') negative = (*p++ == L'-');
  // Once past the 32-bit range, further digits only have to keep it there.
  long long value = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p)
    if (value <= INT_MAX) value = value * 10 + (*p - L'0');
  if (negative) return -value < INT_MIN ? INT_MIN : static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

KString operator+(const KString& left, const KString& right) {
  KString copy(left);
  return copy.Concat(right);
}

KString operator+(const KString& left, const wchar_t* right) {
  return left.Concat(KString(right));
}

KString operator+(const wchar_t* left, const KString& right) {
  return KString(left).Concat(right);
}
