// Screens of any DPI. The programs lay their windows out in pixels at 96 DPI
// and scale them to the DPI of the screen a window is on. What the window
// system tells at a window's DPI comes from calls that older systems lack
// (Windows 10 1607 added them): they are looked up when first used, and
// without them the system's own DPI answers, with its figures scaled.
#pragma once

#include <windows.h>

// The DPI of a layout made in pixels (USER_DEFAULT_SCREEN_DPI, 100 %).
const UINT layoutDpi = 96;

// `pixels` at 96 DPI, at `dpi`, rounded as MulDiv rounds: to the nearest
// pixel, halves away from zero. Every figure scaled here, from 96 DPI or
// from the system's DPI, is rounded that one way.
int ScaleToDpi(int pixels, UINT dpi);

// The DPI the system draws `window` at: GetDpiForWindow, else the system's.
UINT WindowDpi(HWND window);

// The system's DPI, that of every window where there is no other.
UINT SystemDpi();

// The system's message font (the font of its message boxes) at `dpi`:
// SystemParametersInfoForDpi, else the system's, its height scaled.
LOGFONTW MessageFontAtDpi(UINT dpi);

// A system metric at `dpi` (an icon's size): GetSystemMetricsForDpi, else
// the system's, scaled.
int SystemMetricAtDpi(int index, UINT dpi);

// Widens a client rectangle to the outer one of a window of `style` at
// `dpi`: AdjustWindowRectExForDpi, else AdjustWindowRect.
void AdjustOuterRectangle(RECT* rectangle, DWORD style, bool menu, UINT dpi);

// Asks the system to scale the caption and borders of a top-level window
// with its DPI, which per-monitor awareness (v1) leaves undone. Called on
// WM_NCCREATE; a system without the call, or one that scales them itself
// (v2), is left to do as it does.
void ScaleCaptionWithDpi(HWND window);
