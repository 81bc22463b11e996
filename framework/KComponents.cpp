#include "framework/KComponents.h"

#include <cwchar>

#include "framework/KAccessibility.h"
#include "framework/KControls.h"
#include "framework/KDpi.h"
#include "framework/KHolders.h"
#include "framework/KRuntime.h"
#include "framework/KTicker.h"
#include "framework/KUtilities.h"

namespace {

// Enough for any class name and for the texts a framework window shows.
const int windowTextBufferLength = 256;

const DWORD popupStyle = WS_POPUP;
const DWORD topLevelExStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT | WS_EX_ACCEPTFILES;
const UINT topLevelClassStyle = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
const DWORD frameStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
const DWORD dialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;

// The component bound to a child window that sent a notification, if any.
KComponent* BoundComponent(LPARAM childWindow) {
  if (!childWindow) return nullptr;
  return static_cast<KComponent*>(GetPropW(reinterpret_cast<HWND>(childWindow), L"ZEP"));
}

}  // namespace

POINT CentredPosition(int screenWidth, int screenHeight, int width, int height) {
  return POINT{(screenWidth - width) / 2, (screenHeight - height) / 2};
}

KComponent::KComponent()
    : className(GetFrameworkRegistry()->NextClassName()),
      window(nullptr),
      parentWindow(nullptr),
      style(0),
      exStyle(0),
      x(CW_USEDEFAULT),
      y(CW_USEDEFAULT),
      width(CW_USEDEFAULT),
      height(CW_USEDEFAULT),
      visible(true),
      enabled(true),
      classRegistered(false),
      font(nullptr),
      cursor(nullptr),
      classRecord() {
  classRecord.cbSize = sizeof(classRecord);
  classRecord.lpfnWndProc = FrameworkWindowProc;
  classRecord.hInstance = GetFrameworkRegistry()->GetModuleInstance();
  classRecord.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  classRecord.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  classRecord.lpszClassName = className.Text();
  font = SharedDefaultFont();
}

KComponent::~KComponent() {
  // Succeeds only once no window of the class is left.
  if (classRegistered) UnregisterClassW(className.Text(), GetFrameworkRegistry()->GetModuleInstance());
}

void KComponent::UpdateFromWindow() {
  RECT outer;
  GetWindowRect(window, &outer);
  x = outer.left;
  y = outer.top;
  width = outer.right - outer.left;
  height = outer.bottom - outer.top;
  visible = IsWindowVisible(window) != 0;
  enabled = IsWindowEnabled(window) != 0;
  style = GetWindowLongW(window, GWL_STYLE);
  exStyle = GetWindowLongW(window, GWL_EXSTYLE);
  parentWindow = GetParent(window);
  wchar_t buffer[windowTextBufferLength];
  buffer[0] = 0;
  GetWindowTextW(window, buffer, windowTextBufferLength);
  text = buffer;
}

void KComponent::AttachToWindow(HWND existing) {
  window = existing;
  SetPropW(existing, L"ZEP", this);
  SetPropW(existing, L"ZEPOldProc", reinterpret_cast<HANDLE>(GetWindowLongW(existing, GWL_WNDPROC)));
  wchar_t buffer[windowTextBufferLength];
  buffer[0] = 0;
  GetClassNameW(existing, buffer, windowTextBufferLength);
  className = buffer;
  classRecord.lpszClassName = className.Text();
  GetClassInfoExW(GetFrameworkRegistry()->GetModuleInstance(), className.Text(), &classRecord);
  SetPropW(existing, L"ZEPClsName", const_cast<wchar_t*>(className.Text()));
  SetWindowLongW(existing, GWL_WNDPROC, reinterpret_cast<LONG>(FrameworkWindowProc));
  UpdateFromWindow();
}

void KComponent::SetCursorShape(KCursorShape* shape) {
  cursor = shape;
  if (window) SetClassLongW(window, GCL_HCURSOR, reinterpret_cast<LONG>(cursor->Handle()));
}

KString KComponent::GetWindowClassName() { return className; }

bool KComponent::Create() {
  if (!RegisterClassExW(&classRecord)) return false;
  classRegistered = true;
  // The handle arrives through the window's first message.
  CreateComponentWindow(this);
  if (!window) return false;
  EnableWindow(window, enabled);
  if (IsVisible()) SetVisible(true);
  if (cursor) SetClassLongW(window, GCL_HCURSOR, reinterpret_cast<LONG>(cursor->Handle()));
  return true;
}

LRESULT KComponent::WindowProc(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
  // A window of a framework class saved FrameworkWindowProc itself: calling it would loop.
  WNDPROC oldProc = reinterpret_cast<WNDPROC>(GetPropW(target, L"ZEPOldProc"));
  if (oldProc && oldProc != FrameworkWindowProc) return CallWindowProcW(oldProc, target, message, wParam, lParam);
  return DefWindowProcW(target, message, wParam, lParam);
}

void KComponent::SetFont(KFont* newFont) {
  font = newFont;
  if (window) SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font->Handle()), TRUE);
}

KFont* KComponent::GetFont() { return font; }

KString KComponent::GetText() { return text; }

void KComponent::SetText(const KString& newText) {
  text = newText;
  if (window) SetWindowTextW(window, text.Text());
}

void KComponent::SetTextIfDifferent(const wchar_t* newText) {
  if (!window) {
    SetText(newText);
    return;
  }
  // A text as long as the buffer or longer cannot be compared whole: it is set.
  wchar_t shown[windowTextBufferLength];
  int length = GetWindowTextW(window, shown, windowTextBufferLength);
  if (length < windowTextBufferLength - 1 && std::wcscmp(shown, newText) == 0) return;
  SetShownText(newText);
}

void KComponent::SetShownText(const wchar_t* newText) {
  if (!window) {
    SetText(newText);
    return;
  }
  SetWindowTextW(window, newText);
}

KString KComponent::ShownText() {
  if (!window) return text;
  wchar_t shown[windowTextBufferLength];
  shown[0] = 0;
  GetWindowTextW(window, shown, windowTextBufferLength);
  return KString(shown);
}

void KComponent::SetBounds(const RECT& bounds) {
  x = bounds.left;
  y = bounds.top;
  width = bounds.right - bounds.left;
  height = bounds.bottom - bounds.top;
  if (window) SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void KComponent::SetAccessibleName(const KString& name) {
  accessibleName = name;
  if (window) AnnotateAccessibleName(window, accessibleName.Text());
}

void KComponent::SetAccessibleValue(const KString& value) {
  accessibleValue = value;
  if (window) AnnotateAccessibleValue(window, accessibleValue.Text());
}

void KComponent::SetHWND(HWND newWindow) { window = newWindow; }

HWND KComponent::GetHWND() { return window; }

void KComponent::SetParentHWND(HWND parent) {
  parentWindow = parent;
  if (window) SetParent(window, parentWindow);
}

HWND KComponent::GetParentHWND() { return parentWindow; }

DWORD KComponent::GetStyle() { return style; }

void KComponent::SetStyle(DWORD newStyle) {
  style = newStyle;
  if (window) SetWindowLongW(window, GWL_STYLE, style);
}

DWORD KComponent::GetExStyle() { return exStyle; }

void KComponent::SetExStyle(DWORD newExStyle) {
  exStyle = newExStyle;
  if (window) SetWindowLongW(window, GWL_EXSTYLE, exStyle);
}

int KComponent::GetX() { return x; }

int KComponent::GetY() { return y; }

int KComponent::GetWidth() { return width; }

int KComponent::GetHeight() { return height; }

// HWND_TOP without SWP_NOZORDER: resizing and moving also raise the window among its siblings.
void KComponent::SetSize(int newWidth, int newHeight) {
  width = newWidth;
  height = newHeight;
  if (window) SetWindowPos(window, HWND_TOP, 0, 0, width, height, SWP_NOMOVE | SWP_NOOWNERZORDER);
}

void KComponent::SetPosition(int newX, int newY) {
  x = newX;
  y = newY;
  if (window) SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOOWNERZORDER);
}

void KComponent::SetVisible(bool show) {
  visible = show;
  if (window) ShowWindow(window, visible ? SW_SHOW : SW_HIDE);
}

bool KComponent::IsVisible() { return window ? visible : false; }

bool KComponent::IsEnabled() { return enabled; }

void KComponent::SetEnabled(bool enable) {
  enabled = enable;
  if (window) EnableWindow(window, enabled);
}

void KComponent::RaiseToTop() {
  if (window) BringWindowToTop(window);
}

void KComponent::TakeFocus() {
  if (window) SetFocus(window);
}

void KComponent::Redraw() {
  if (window) InvalidateRect(window, nullptr, TRUE);
}

KWindow::KWindow() : dpi(layoutDpi), layoutInnerSize{0, 0} {
  text = L"KWindow";
  width = 400;
  height = 200;
  // Shown by the program once its controls are in place.
  visible = false;
  style = popupStyle;
  exStyle = topLevelExStyle;
  classRecord.style = topLevelClassStyle;
}

KWindow::~KWindow() {}

LRESULT KWindow::WindowProc(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      dpi = WindowDpi(target);
      ScaleCaptionWithDpi(target);
      break;
    case WM_DPICHANGED: {
      // The system suggests the outer rectangle scaled to the new DPI; the
      // layout then sets the inner size it needs, from the same corner. A
      // message without a DPI or a rectangle is no change the system made.
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      if (LOWORD(wParam) == 0 || !suggested) return 0;
      dpi = LOWORD(wParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      LayOut();
      DpiChanged();
      return 0;
    }
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_MOVE: {
      // The outer rectangle in screen coordinates, not the client origin the message carries.
      RECT outer;
      GetWindowRect(window, &outer);
      x = outer.left;
      y = outer.top;
      PositionChanged();
      break;
    }
    case WM_SIZE: {
      RECT outer;
      GetWindowRect(window, &outer);
      width = outer.right - outer.left;
      height = outer.bottom - outer.top;
      SizeChanged();
      break;
    }
    case WM_CLOSE:
      // Never passed on: the window closes only if OnClose destroys it.
      OnClose();
      return 0;
    case WM_COMMAND: {
      // Children have no ids; the notifying window's own binding names the source.
      KComponent* source = BoundComponent(lParam);
      if (HIWORD(wParam) == BN_CLICKED) {
        if (KButton* button = dynamic_cast<KButton*>(source)) {
          button->HandleClick();
          return 0;
        }
      } else if (HIWORD(wParam) == CBN_SELENDOK) {
        if (KDropDown* dropDown = dynamic_cast<KDropDown*>(source)) {
          dropDown->HandleSelection();
          return 0;
        }
      }
      break;
    }
    case WM_TIMER:
      if (KTicker* timer = GetFrameworkRegistry()->FindTimer(static_cast<UINT>(wParam))) {
        timer->Elapsed();
        return 0;
      }
      break;
  }
  return KComponent::WindowProc(target, message, wParam, lParam);
}

void KWindow::Flash() { FlashWindow(window, TRUE); }

// The class is this window's own, so no other window changes its icon.
void KWindow::SetIcon(KIcon* icon) { SetClassLongW(window, GCL_HICON, reinterpret_cast<LONG>(icon->Handle())); }

void KWindow::Destroy() { DestroyWindow(window); }

void KWindow::OnClose() { Destroy(); }

void KWindow::OnDestroy() { PostQuitMessage(0); }

void KWindow::CentreOnScreen() {
  POINT origin = CentredPosition(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), width, height);
  SetPosition(origin.x, origin.y);
}

bool KWindow::PlaceChild(KComponent* child) {
  if (!child || !window) return false;
  child->SetParentHWND(window);
  return child->Create();
}

bool KWindow::SetInnerSize(int innerWidth, int innerHeight) {
  if (!window) return false;
  RECT rect;
  GetClientRect(window, &rect);
  rect.right = rect.left + innerWidth;
  rect.bottom = rect.top + innerHeight;
  AdjustOuterRectangle(&rect, style, GetMenu(window) != nullptr, dpi);
  SetSize(rect.right - rect.left, rect.bottom - rect.top);
  return true;
}

bool KWindow::GetInnerSize(int* innerWidth, int* innerHeight) {
  if (!window) return false;
  RECT client;
  GetClientRect(window, &client);
  if (innerWidth) *innerWidth = client.right - client.left;
  if (innerHeight) *innerHeight = client.bottom - client.top;
  return true;
}

void KWindow::PositionChanged() {}

void KWindow::SizeChanged() {}

void KWindow::DpiChanged() {}

void KWindow::SetLayout(const std::vector<KPlacedControl>& controls, int innerWidth, int innerHeight) {
  layout = controls;
  layoutInnerSize = SIZE{innerWidth, innerHeight};
  LayOut();
}

// The new font goes to every control before the old one is deleted; texts
// are measured in it, as they will be drawn.
void KWindow::LayOut() {
  if (layout.empty()) return;
  LOGFONTW messageFont = MessageFontAtDpi(dpi);
  HFONT fontHandle = CreateFontIndirectW(&messageFont);
  std::unique_ptr<KFont> newFont(fontHandle ? new KFont(fontHandle, true) : nullptr);
  KFont* used = newFont ? newFont.get() : SharedDefaultFont();
  std::vector<KLayoutRow> rows;
  {
    KScreenContext screen(used->Handle());
    for (const KPlacedControl& placed : layout) {
      placed.control->SetFont(used);
      rows.push_back(KLayoutRow{placed.place, TextRoom(placed.control, screen.Get(), dpi)});
    }
  }
  const KLaidOut laidOut = LayOutAtDpi(rows, layoutInnerSize, dpi);
  for (size_t i = 0; i < layout.size(); ++i) layout[i].control->SetBounds(laidOut.places[i]);
  layoutFont = std::move(newFont);
  SetInnerSize(laidOut.client.cx, laidOut.client.cy);
}

KFrame::KFrame() {
  text = L"KFrame";
  style = frameStyle;
}

KDialog::KDialog() {
  text = L"KDialog";
  style = dialogStyle;
}
