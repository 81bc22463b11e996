// Names for screen readers. A screen reader names a control by its own text,
// or guesses from the label before it; where neither tells, the program
// gives the name through the system's accessibility property service
// (IAccPropServices, oleacc's "direct annotation"), which the screen reader
// asks first.
#pragma once

#include <windows.h>
#include <oleacc.h>

// Gives `window` itself (its client object) the name; false when the
// service refused it. Wine 8's service refuses every annotation (E_NOTIMPL).
bool AnnotateAccessibleName(HWND window, const wchar_t* name);

// Takes the name back, as a window that goes must.
void ClearAccessibleName(HWND window);

// The service the names go to, for tests that record them; null goes back
// to the system's own.
void UseAccessibilityService(IAccPropServices* service);
