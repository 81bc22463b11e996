// Components and windows: KComponent keeps every property of one native
// window in fields, so a program configures it before the window exists;
// Create builds the window from them and every later setter also applies
// its change. KWindow adds the message routing of a top-level window.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "framework/KLayout.h"
#include "framework/KString.h"
#include "framework/KUtilities.h"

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
  // The same for a caller that keeps the text it set last and knows that
  // this one differs: the window's text is not read back, which under Wine
  // is a call to its server (80 us), ten times a second for each figure of
  // a status display. Nothing is allocated; without a window this is SetText.
  void SetShownText(const wchar_t* text);
  // The text the window shows (which SetTextIfDifferent may have changed
  // behind the stored one); without a window the stored text.
  KString ShownText();

  // Moves and sizes the window in one step and, unlike SetPosition and
  // SetSize, leaves its place among its siblings (the tab order) alone.
  void SetBounds(const RECT& bounds);

  // The name a screen reader speaks for the control, where its own text or
  // its label's does not tell it (a list, a bar, a button showing "...").
  // Given to the system's accessibility service when the window is made, at
  // once if it exists, and taken back when the window goes.
  void SetAccessibleName(const KString& name);
  const KString& GetAccessibleName() const { return accessibleName; }
  // What the control shows in words, for a control the system cannot read
  // (one the program draws); given as the name is.
  void SetAccessibleValue(const KString& value);
  const KString& GetAccessibleValue() const { return accessibleValue; }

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
  KString accessibleName;
  KString accessibleValue;
};

// A control of a window's layout and its place at 96 DPI.
struct KPlacedControl {
  KComponent* control;
  KPlace place;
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
  // Called once the window has moved to a screen of another DPI and has
  // been laid out again, for what else it shows at its DPI (an icon).
  virtual void DpiChanged();                        // 43

  // The window's controls with their places, and its inner size, at 96
  // DPI. They are laid out at once at the window's DPI (LayOutAtDpi), in
  // the system's message font at that DPI, and again at every change of it.
  void SetLayout(const std::vector<KPlacedControl>& controls, int innerWidth, int innerHeight);
  const std::vector<KPlacedControl>& GetLayout() const { return layout; }
  SIZE GetLayoutInnerSize() const { return layoutInnerSize; }
  // The DPI the window is laid out at: its own when made, then the one each
  // WM_DPICHANGED brings.
  UINT GetDpi() const { return dpi; }

 private:
  void LayOut();

  UINT dpi;
  std::vector<KPlacedControl> layout;
  SIZE layoutInnerSize;
  std::unique_ptr<KFont> layoutFont;  // the controls' font at the DPI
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
