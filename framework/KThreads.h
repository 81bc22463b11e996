// Threads: KWorker runs a virtual body on a thread of its own.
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
