// A frame for the framework's tests: shown at a fixed place, destroyed with
// the object, and its destruction posts no quit message (the test thread
// keeps pumping, and a modal dialog would end on WM_QUIT).
#pragma once

#include <windows.h>

#include "framework/KComponents.h"

class TestFrame : public KFrame {
 public:
  TestFrame() {
    SetPosition(40, 40);
    SetSize(700, 420);
  }
  ~TestFrame() override {
    if (GetHWND() && IsWindow(GetHWND())) DestroyWindow(GetHWND());
  }
  void OnDestroy() override {}
};
