#include "framework/KThreads.h"

#include "framework/KHolders.h"

KWorker::KWorker() : handle(nullptr), running(false), stopRequested(false) {}

void KWorker::StoreHandle(HANDLE threadHandle) { handle = threadHandle; }

HANDLE KWorker::GetThreadHandle() { return handle; }

void KWorker::Run() {}

bool KWorker::Start() {
  stopRequested = false;
  running = true;
  // The body's own pseudo-handle is what the worker keeps: this one is closed on return.
  KKernelHandle thread(CreateThread(nullptr, 0, KWorkerEntry, this, 0, nullptr));
  if (!thread.IsOpen()) {
    running = false;
    return false;
  }
  return true;
}

void KWorker::RequestStop() { stopRequested = true; }

bool KWorker::IsRunning() { return running; }

void KWorker::WaitUntilFinished() {
  while (running) Sleep(10);
}

KWorker::~KWorker() {}

DWORD WINAPI KWorkerEntry(LPVOID parameter) {
  KWorker* worker = static_cast<KWorker*>(parameter);
  if (worker) {
    worker->StoreHandle(GetCurrentThread());
    worker->Run();
  }
  return 0;
}
