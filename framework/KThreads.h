// Threads and timers: KWorker runs a virtual body on a thread of its own.
#pragma once

#include <windows.h>

// A thread object. Start sets `running`; the body (Run) repeats its work
// until it sees the stop request and clears `running` as its last act, which
// WaitUntilFinished waits for. The flags are single bytes shared between
// threads without a lock, so every access is volatile.
class KWorker {
 public:
  KWorker();
  virtual void StoreHandle(HANDLE threadHandle);
  virtual HANDLE GetThreadHandle();
  virtual void Run();
  virtual bool Start();
  virtual void RequestStop();
  virtual bool IsRunning();
  virtual void WaitUntilFinished();
  virtual ~KWorker();

  KWorker(const KWorker&) = delete;
  KWorker& operator=(const KWorker&) = delete;

 protected:
  bool StopRequested() const { return stopRequested; }
  void ClearRunning() { running = false; }

 private:
  HANDLE handle;
  volatile bool running;
  volatile bool stopRequested;
};

// The thread start routine: stores the thread's pseudo-handle, then runs the body.
DWORD WINAPI KWorkerEntry(LPVOID worker);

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
