// Timers: KTicker, a periodic timer that a framework window's messages drive.
#pragma once

#include <windows.h>

class KWindow;
class KTicker;

class KTickerListener {
 public:
  virtual ~KTickerListener();
  virtual void TickerElapsed(KTicker* ticker) = 0;
};

// A periodic timer bound to a framework window: the window's routing turns
// each WM_TIMER with this timer's id into a call of Elapsed, on its thread.
class KTicker {
 public:
  KTicker();
  virtual void SetPeriod(int milliseconds);          // 0
  virtual int GetPeriod();                           // 1
  virtual void AttachWindow(KWindow* window);        // 2
  virtual void SetId(UINT id);                       // 3
  virtual UINT GetId();                              // 4
  virtual void Start();                              // 5
  virtual void Stop();                               // 6
  virtual void SetListener(KTickerListener* listener);  // 7
  virtual bool IsActive();                           // 8
  virtual void Elapsed();                            // 9
  virtual ~KTicker();                                // 10

  KTicker(const KTicker&) = delete;
  KTicker& operator=(const KTicker&) = delete;

 private:
  UINT id;
  int period;
  bool active;
  KWindow* window;
  KTickerListener* listener;
};
