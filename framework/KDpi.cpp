#include "framework/KDpi.h"

#include "framework/KHolders.h"

namespace {

// A function of user32 that older systems lack, or null.
template <typename Function>
Function UserFunction(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

using DpiForWindowCall = UINT(WINAPI*)(HWND);
using ParametersForDpiCall = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
using MetricsForDpiCall = int(WINAPI*)(int, UINT);
using AdjustForDpiCall = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
using NonClientScalingCall = BOOL(WINAPI*)(HWND);

// A figure the system gives at its own DPI, at `dpi`.
int FromSystemDpi(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), static_cast<int>(SystemDpi())); }

}  // namespace

int ScaleToDpi(int pixels, UINT dpi) { return MulDiv(pixels, static_cast<int>(dpi), static_cast<int>(layoutDpi)); }

UINT SystemDpi() {
  KScreenContext screen(nullptr);
  const int dpi = screen.Get() ? GetDeviceCaps(screen.Get(), LOGPIXELSY) : 0;
  return dpi > 0 ? static_cast<UINT>(dpi) : layoutDpi;
}

UINT WindowDpi(HWND window) {
  static const DpiForWindowCall dpiForWindow = UserFunction<DpiForWindowCall>("GetDpiForWindow");
  const UINT dpi = dpiForWindow ? dpiForWindow(window) : 0;  // 0: not a window
  return dpi ? dpi : SystemDpi();
}

LOGFONTW MessageFontAtDpi(UINT dpi) {
  static const ParametersForDpiCall parametersForDpi =
      UserFunction<ParametersForDpiCall>("SystemParametersInfoForDpi");
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  if (parametersForDpi && parametersForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
    return metrics.lfMessageFont;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    metrics.lfMessageFont.lfHeight = FromSystemDpi(metrics.lfMessageFont.lfHeight, dpi);
    return metrics.lfMessageFont;
  }
  // No metrics at all: the stock GUI font, which is what the controls had.
  LOGFONTW stock = {};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof stock, &stock);
  stock.lfHeight = FromSystemDpi(stock.lfHeight, dpi);
  return stock;
}

int SystemMetricAtDpi(int index, UINT dpi) {
  static const MetricsForDpiCall metricsForDpi = UserFunction<MetricsForDpiCall>("GetSystemMetricsForDpi");
  return metricsForDpi ? metricsForDpi(index, dpi) : FromSystemDpi(GetSystemMetrics(index), dpi);
}

void AdjustOuterRectangle(RECT* rectangle, DWORD style, bool menu, UINT dpi) {
  static const AdjustForDpiCall adjustForDpi = UserFunction<AdjustForDpiCall>("AdjustWindowRectExForDpi");
  // The extended style is left out: none of ours changes the frame.
  if (!adjustForDpi || !adjustForDpi(rectangle, style, menu ? TRUE : FALSE, 0, dpi))
    AdjustWindowRect(rectangle, style, menu ? TRUE : FALSE);
}

void ScaleCaptionWithDpi(HWND window) {
  static const NonClientScalingCall nonClientScaling =
      UserFunction<NonClientScalingCall>("EnableNonClientDpiScaling");
  if (nonClientScaling) nonClientScaling(window);
}
