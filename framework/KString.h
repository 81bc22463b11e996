// KString: the framework's only text type.
//
// Immutable UTF-16 text in a block shared between copies and counted by
// reference with interlocked operations, so copies may travel between
// threads. The UTF-8 form is made on first request and kept with the block.
// A null block is the ordinary empty string.
#pragma once

#include <windows.h>

struct KStringBlock {
  volatile LONG referenceCount;
  char* narrowCopy;          // UTF-8, made on first NarrowText, owned
  CRITICAL_SECTION lock;     // guards the making of narrowCopy only
  wchar_t* text;             // NUL-terminated, length + 1 units, owned
  int length;                // units before the terminator
};

class KString {
 public:
  KString();
  KString(const wchar_t* text);   // NOLINT: implicit on purpose, like a literal
  KString(const char* utf8Text);  // NOLINT
  explicit KString(int value);
  KString(const KString& other);
  KString& operator=(const KString& other);
  KString& operator=(const wchar_t* text);

  // Never null: an empty text when the string has no block.
  const wchar_t* Text() const;
  // The UTF-8 form; null when it cannot be made.
  const char* NarrowText() const;

  virtual KString Concat(const KString& other) const;
  virtual KString Slice(int first, int last) const;
  virtual bool SameAs(const KString& other) const;
  virtual bool BeginsWithNarrow(char byte) const;
  virtual bool BeginsWith(wchar_t unit) const;
  virtual bool FinishesWithNarrow(char byte) const;
  virtual bool FinishesWith(wchar_t unit) const;
  virtual bool IsQuoted() const;
  virtual wchar_t CharAt(int index) const;
  virtual int Length() const;
  virtual bool IsEmptyText() const;
  virtual int ToInteger() const;
  virtual ~KString();

  // Blocks alive in the process; lets tests prove every block is freed once.
  static LONG LiveBlockCount();

 private:
  static KStringBlock* AllocateBlock(int length);
  static KStringBlock* NewBlock(const wchar_t* text, int length);
  static KStringBlock* BlockFromText(const wchar_t* text);
  static void Take(KStringBlock* block);
  static void Release(KStringBlock* block);
  explicit KString(KStringBlock* takenBlock, bool);

  KStringBlock* block;
};

KString operator+(const KString& left, const KString& right);
KString operator+(const KString& left, const wchar_t* right);
KString operator+(const wchar_t* left, const KString& right);
