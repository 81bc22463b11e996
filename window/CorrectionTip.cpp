#include "window/CorrectionTip.h"

#include <commctrl.h>

#include <cwchar>

#include "framework/KDpi.h"

namespace {

const UINT_PTR toolId = 1;       // the tooltip's one tool
const int tipWidthPixels = 300;  // at 96 DPI: wraps the longest text on two lines

TTTOOLINFOW Tool(HWND owner, wchar_t* text) {
  TTTOOLINFOW tool = {};
  tool.cbSize = TTTOOLINFOW_V1_SIZE;  // the oldest layout every comctl32 takes
  tool.hwnd = owner;
  tool.uId = toolId;
  tool.lpszText = text;
  return tool;
}

}  // namespace

CorrectionTip::~CorrectionTip() {
  if (tip) DestroyWindow(tip);
}

void CorrectionTip::Create(HWND ownerWindow, const RECT& area, UINT dpi) {
  owner = ownerWindow;
  tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                        GetModuleHandleW(nullptr), nullptr);
  if (!tip) return;  // the counts are then not shown; the relay is not affected
  Describe(true, 0, 0, shown, textCapacity);
  TTTOOLINFOW tool = Tool(owner, shown);
  tool.uFlags = TTF_SUBCLASS;  // the tooltip watches the pointer over the owner itself
  tool.rect = area;
  SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  Place(area, dpi);
}

void CorrectionTip::Place(const RECT& area, UINT dpi) {
  if (!tip) return;
  TTTOOLINFOW tool = Tool(owner, shown);
  tool.rect = area;
  SendMessageW(tip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, ScaleToDpi(tipWidthPixels, dpi));
}

void CorrectionTip::Show(bool holding, int buffersLeftOut, int silencesAdded) {
  wchar_t text[textCapacity];
  Describe(holding, buffersLeftOut, silencesAdded, text, textCapacity);
  if (std::wcscmp(text, shown) != 0) SetText(text);
}

void CorrectionTip::Describe(bool holding, int buffersLeftOut, int silencesAdded, wchar_t* text,
                             int capacity) {
  if (!holding) {
    std::swprintf(text, capacity, L"The delay is not held (holddelay=0)");
  } else if (buffersLeftOut + silencesAdded == 0) {
    std::swprintf(text, capacity, L"Delay corrections: none");
  } else {
    std::swprintf(text, capacity,
                  L"Delay corrections: %d (buffers left out: %d, buffers of silence added: %d)",
                  buffersLeftOut + silencesAdded, buffersLeftOut, silencesAdded);
  }
}

void CorrectionTip::SetText(const wchar_t* text) {
  std::wcsncpy(shown, text, textCapacity - 1);
  if (!tip) return;
  TTTOOLINFOW tool = Tool(owner, shown);
  SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}
