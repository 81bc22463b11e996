// Names and values for screen readers. A screen reader names a control by
// its own text, or guesses from the label before it; where neither tells,
// the program gives the name through the system's accessibility property
// service (IAccPropServices, oleacc's "direct annotation"), which the screen
// reader asks first. A control the system knows nothing of (one the program
// draws) gets its value there too.
#pragma once

#include <windows.h>
#include <oleacc.h>

// Gives `window` itself (its client object) the name; false when the
// service refused it. Wine 8's service refuses every annotation (E_NOTIMPL).
bool AnnotateAccessibleName(HWND window, const wchar_t* name);

// Gives `window`'s client object its value, what it shows in words (a
// meter's level), and tells a screen reader that listens that it changed.
bool AnnotateAccessibleValue(HWND window, const wchar_t* value);

// Takes the name, or the value, back, as a window that goes must.
void ClearAccessibleName(HWND window);
void ClearAccessibleValue(HWND window);

// The service the names go to, for tests that record them; null goes back
// to the system's own.
void UseAccessibilityService(IAccPropServices* service);

// Lets go of the system's service, which the thread that used it first
// keeps; the framework's shutdown does this before it shuts COM down.
void ReleaseAccessibilityService();
