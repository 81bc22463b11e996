#include "framework/KTicker.h"

#include "framework/KComponents.h"
#include "framework/KRuntime.h"

namespace {
const int defaultPeriodMs = 1000;  // one tick a second until the owner says otherwise
}

KTickerListener::~KTickerListener() {}

KTicker::KTicker()
    : id(0), period(defaultPeriodMs), active(false), window(nullptr), listener(nullptr) {
  id = GetFrameworkRegistry()->RegisterTimer(this);
}

void KTicker::SetPeriod(int milliseconds) { period = milliseconds; }

int KTicker::GetPeriod() { return period; }

void KTicker::AttachWindow(KWindow* newWindow) { window = newWindow; }

void KTicker::SetId(UINT newId) { id = newId; }

UINT KTicker::GetId() { return id; }

// The window's routing finds this timer by its id and calls Elapsed. A failed
// SetTimer is not examined: the timer counts as active all the same.
void KTicker::Start() {
  if (active || !window) return;
  HWND handle = window->GetHWND();
  if (!handle) return;
  SetTimer(handle, id, static_cast<UINT>(period), nullptr);
  active = true;
}

void KTicker::Stop() {
  if (!window) return;
  HWND handle = window->GetHWND();
  if (!handle) return;
  if (active) KillTimer(handle, id);
  active = false;
}

void KTicker::SetListener(KTickerListener* newListener) { listener = newListener; }

bool KTicker::IsActive() { return active; }

void KTicker::Elapsed() {
  if (listener) listener->TickerElapsed(this);
}

// The registry keeps the slot but forgets the object, so a WM_TIMER that
// arrives late with this id reaches nothing.
KTicker::~KTicker() {
  if (active && window && window->GetHWND()) {
    KillTimer(window->GetHWND(), id);
    active = false;
  }
  GetFrameworkRegistry()->ForgetTimer(this);
}
