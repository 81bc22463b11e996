// The overflow label's tooltip: what the delay hold has done. A tooltip is a
// pop-up window of its own, so the window's controls and their places stay
// as they are, and so does the label's "Overflows   N".
#pragma once

#include <windows.h>

class CorrectionTip {
 public:
  CorrectionTip() = default;
  ~CorrectionTip();
  CorrectionTip(const CorrectionTip&) = delete;  // one owner for the pop-up
  CorrectionTip& operator=(const CorrectionTip&) = delete;

  // Shown while the pointer rests on `area`, client coordinates of `owner`
  // laid out at `dpi`.
  void Create(HWND owner, const RECT& area, UINT dpi);
  // The area and the DPI after the owner was laid out again.
  void Place(const RECT& area, UINT dpi);
  // The text for these counts; the tooltip is told only when it changes.
  void Show(bool holding, int buffersLeftOut, int silencesAdded);

  // The text itself, in `text` (`capacity` characters).
  static void Describe(bool holding, int buffersLeftOut, int silencesAdded, wchar_t* text,
                       int capacity);

 private:
  void SetText(const wchar_t* text);

  HWND tip = nullptr;
  HWND owner = nullptr;
  static constexpr int textCapacity = 128;  // the longest text with two ten-digit counts fits
  wchar_t shown[textCapacity] = {};
};
