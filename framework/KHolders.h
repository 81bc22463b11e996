// Resource holders: each owns one handle, module, interface, string, menu,
// memory block, screen context or lock, and gives it back when it leaves
// scope, so no return path can forget it. None can be copied; those that
// are values can be moved.
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <propidl.h>

// A kernel handle closed by CloseHandle. Null and INVALID_HANDLE_VALUE both
// mean none: CreateFile reports a failure with the one, most calls with the other.
class KKernelHandle {
 public:
  explicit KKernelHandle(HANDLE handle) : handle(handle) {}
  KKernelHandle(KKernelHandle&& other) : handle(other.handle) { other.handle = nullptr; }
  KKernelHandle& operator=(KKernelHandle&& other) {
    if (this != &other) {
      Close();
      handle = other.handle;
      other.handle = nullptr;
    }
    return *this;
  }
  ~KKernelHandle() { Close(); }
  KKernelHandle(const KKernelHandle&) = delete;
  KKernelHandle& operator=(const KKernelHandle&) = delete;

  HANDLE Get() const { return handle; }
  bool IsOpen() const { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

  // Closes now, for a caller that must know the outcome (a file's last
  // writes can fail here). The holder is empty afterwards either way; false
  // only when CloseHandle refused.
  bool Close() {
    const bool closed = !IsOpen() || CloseHandle(handle) != FALSE;
    handle = nullptr;
    return closed;
  }

 private:
  HANDLE handle;
};

// A module loaded by LoadLibrary, freed by FreeLibrary; null is none.
class KLoadedModule {
 public:
  explicit KLoadedModule(HMODULE module) : module(module) {}
  KLoadedModule(KLoadedModule&& other) : module(other.module) { other.module = nullptr; }
  // Frees the module held, and holds the other's.
  KLoadedModule& operator=(KLoadedModule&& other) {
    if (this != &other) {
      Free();
      module = other.module;
      other.module = nullptr;
    }
    return *this;
  }
  ~KLoadedModule() { Free(); }
  KLoadedModule(const KLoadedModule&) = delete;
  KLoadedModule& operator=(const KLoadedModule&) = delete;

  HMODULE Get() const { return module; }
  // Gives the module to a caller that frees it itself; the holder is empty.
  HMODULE Release() {
    HMODULE released = module;
    module = nullptr;
    return released;
  }

 private:
  void Free() {
    if (module) FreeLibrary(module);
    module = nullptr;
  }

  HMODULE module;
};

// One reference to a COM object, released when the holder goes.
template <typename T>
class KComPointer {
 public:
  KComPointer() : object(nullptr) {}
  KComPointer(KComPointer&& other) : object(other.object) { other.object = nullptr; }
  ~KComPointer() {
    if (object) object->Release();
  }
  KComPointer(const KComPointer&) = delete;
  KComPointer& operator=(const KComPointer&) = delete;

  T* Get() const { return object; }
  T* operator->() const { return object; }

  // Where a creating call stores the new object. Null while the holder holds
  // one: the call would overwrite its reference, and the object would leak.
  T** EmptyAddress() { return object ? nullptr : &object; }
  // Gives the reference back now (before COM is shut down); none is held.
  void Reset() {
    if (object) object->Release();
    object = nullptr;
  }

 private:
  T* object;
};

// A BSTR copy of a text, for the calls that take one; null when out of memory.
class KBstr {
 public:
  explicit KBstr(const wchar_t* text) : text(SysAllocString(text)) {}
  KBstr(KBstr&& other) : text(other.text) { other.text = nullptr; }
  ~KBstr() { SysFreeString(text); }
  KBstr(const KBstr&) = delete;
  KBstr& operator=(const KBstr&) = delete;

  BSTR Get() const { return text; }

 private:
  BSTR text;
};

// A menu made by CreateMenu or CreatePopupMenu, destroyed by DestroyMenu
// (with its submenus); null is none.
class KMenuHandle {
 public:
  explicit KMenuHandle(HMENU menu) : menu(menu) {}
  ~KMenuHandle() {
    if (menu) DestroyMenu(menu);
  }
  KMenuHandle(const KMenuHandle&) = delete;
  KMenuHandle& operator=(const KMenuHandle&) = delete;

  HMENU Get() const { return menu; }

 private:
  HMENU menu;
};

// A property value, cleared by PropVariantClear (which frees what it owns: a
// blob, a string) when the holder goes.
class KPropVariant {
 public:
  KPropVariant() { PropVariantInit(&value); }
  ~KPropVariant() { PropVariantClear(&value); }
  KPropVariant(const KPropVariant&) = delete;
  KPropVariant& operator=(const KPropVariant&) = delete;

  const PROPVARIANT& Get() const { return value; }
  // Where a reading call stores the value. Null while the holder holds one:
  // what it owns would leak.
  PROPVARIANT* EmptyAddress() { return value.vt == VT_EMPTY ? &value : nullptr; }

 private:
  PROPVARIANT value;
};

// A global memory block, allocated and locked for the holder's life.
class KLockedGlobalBlock {
 public:
  // GlobalAlloc and GlobalFree, or a test's stand-ins with their contract.
  using AllocateCall = HGLOBAL(WINAPI*)(UINT flags, SIZE_T bytes);
  using FreeCall = HGLOBAL(WINAPI*)(HGLOBAL block);

  // A block that cannot be locked (a discarded one) is freed at once.
  KLockedGlobalBlock(UINT flags, SIZE_T bytes, AllocateCall allocateCall = GlobalAlloc,
                     FreeCall freeCall = GlobalFree)
      : block(allocateCall(flags, bytes)), locked(nullptr), freeCall(freeCall) {
    if (block) locked = GlobalLock(block);
    if (block && !locked) {
      freeCall(block);
      block = nullptr;
    }
  }
  KLockedGlobalBlock(KLockedGlobalBlock&& other)
      : block(other.block), locked(other.locked), freeCall(other.freeCall) {
    other.block = nullptr;
    other.locked = nullptr;
  }
  ~KLockedGlobalBlock() {
    if (!block) return;
    GlobalUnlock(block);
    freeCall(block);
  }
  KLockedGlobalBlock(const KLockedGlobalBlock&) = delete;
  KLockedGlobalBlock& operator=(const KLockedGlobalBlock&) = delete;

  // The locked memory; null when the block could not be allocated or locked.
  void* Get() const { return locked; }

 private:
  HGLOBAL block;
  void* locked;
  FreeCall freeCall;
};

// The screen's device context with a font selected, for measuring text in
// it; the font is put back and the context released when the holder goes.
class KScreenContext {
 public:
  explicit KScreenContext(HFONT font)
      : context(GetDC(nullptr)), previous(context && font ? SelectObject(context, font) : nullptr) {}
  ~KScreenContext() {
    if (previous) SelectObject(context, previous);
    if (context) ReleaseDC(nullptr, context);
  }
  KScreenContext(const KScreenContext&) = delete;
  KScreenContext& operator=(const KScreenContext&) = delete;

  HDC Get() const { return context; }

 private:
  HDC context;
  HGDIOBJ previous;
};

// Holds a critical section entered from construction to destruction. A
// guard told not to lock leaves the section alone, for an owner that makes
// one only when it is shared between threads.
class KCriticalSectionGuard {
 public:
  explicit KCriticalSectionGuard(CRITICAL_SECTION& section, bool locking = true)
      : entered(locking ? &section : nullptr) {
    if (entered) EnterCriticalSection(entered);
  }
  ~KCriticalSectionGuard() {
    if (entered) LeaveCriticalSection(entered);
  }
  KCriticalSectionGuard(const KCriticalSectionGuard&) = delete;
  KCriticalSectionGuard& operator=(const KCriticalSectionGuard&) = delete;

 private:
  CRITICAL_SECTION* entered;  // null for a guard that does not lock
};
