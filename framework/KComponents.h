// Components and windows: KComponent keeps every property of one native
// window in fields, so a program configures it before the window exists;
// Create builds the window from them and every later setter also applies
// its change. KWindow adds the message routing of a top-level window.
#pragma once

#include <windows.h>

#include "framework/KString.h"

class KFont;
class KIcon;
class KCursorShape;

class KComponent {
 public:
  KComponent();

  virtual void UpdateFromWindow();                  // slot 0
  virtual void AttachToWindow(HWND window);         // 1
  virtual void SetCursorShape(KCursorShape* shape); // 2
  virtual KString GetWindowClassName();             // 3
  virtual bool Create();                            // 4
  virtual LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);  // 5
  virtual void SetFont(KFont* font);                // 6
  virtual KFont* GetFont();                         // 7
  virtual KString GetText();                        // 8
  virtual void SetText(const KString& text);        // 9
  virtual void SetHWND(HWND window);                // 10
  virtual HWND GetHWND();                           // 11
  virtual void SetParentHWND(HWND parent);          // 12
  virtual HWND GetParentHWND();                     // 13
  virtual DWORD GetStyle();                         // 14
  virtual void SetStyle(DWORD style);               // 15
  virtual DWORD GetExStyle();                       // 16
  virtual void SetExStyle(DWORD exStyle);           // 17
  virtual int GetX();                               // 18
  virtual int GetY();                               // 19
  virtual int GetWidth();                           // 20
  virtual int GetHeight();                          // 21
  virtual void SetSize(int width, int height);      // 22
  virtual void SetPosition(int x, int y);           // 23
  virtual void SetVisible(bool visible);            // 24
  virtual bool IsVisible();                         // 25
  virtual bool IsEnabled();                         // 26
  virtual void SetEnabled(bool enabled);            // 27
  virtual void RaiseToTop();                        // 28
  virtual void TakeFocus();                         // 29
  virtual void Redraw();                            // 30
  virtual ~KComponent();                            // 31

  // Sets the window's text only when it shows another one, so a text set
  // again unchanged costs no message and no repaint. The window's text is
  // what is compared, whoever set it. Nothing is allocated when the window
  // exists (texts refreshed while relaying) and the stored text is left as
  // it was; without a window this is SetText.
  void SetTextIfDifferent(const wchar_t* text);

  // A copy would share the window and the registered class.
  KComponent(const KComponent&) = delete;
  KComponent& operator=(const KComponent&) = delete;

 protected:
  KString className;
  KString text;
  HWND window;
  HWND parentWindow;
  DWORD style;
  DWORD exStyle;
  int x;
  int y;
  int width;
  int height;
  bool visible;
  bool enabled;
  bool classRegistered;
  KFont* font;
  KCursorShape* cursor;
  WNDCLASSEXW classRecord;
};

// A top-level window with its own registered class and the framework's
// message routing (children's clicks and selections, timer ticks, close).
class KWindow : public KComponent {
 public:
  KWindow();

  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  ~KWindow() override;                              // 31
  virtual void Flash();                             // 32
  virtual void SetIcon(KIcon* icon);                // 33
  virtual void Destroy();                           // 34
  virtual void OnClose();                           // 35
  virtual void OnDestroy();                         // 36
  virtual void CentreOnScreen();                    // 37
  virtual bool PlaceChild(KComponent* child);       // 38
  virtual bool SetInnerSize(int width, int height); // 39
  virtual bool GetInnerSize(int* width, int* height);  // 40
  virtual void PositionChanged();                   // 41
  virtual void SizeChanged();                       // 42
};

// The origin that centres a window of the given outer size on a screen of the
// given size: halves truncated toward zero, so a window larger than the
// screen gets a negative position.
POINT CentredPosition(int screenWidth, int screenHeight, int width, int height);

class KFrame : public KWindow {
 public:
  KFrame();
};

class KDialog : public KWindow {
 public:
  KDialog();
};
