#include "engine/RelayThread.h"

#include "engine/RelayEngine.h"

void RelayThread::Run() {
  SetThreadPriority(GetThreadHandle(), THREAD_PRIORITY_TIME_CRITICAL);
  while (!StopRequested()) relayEngine.RelayPass();
  ClearRunning();
}

RelayThread::~RelayThread() {}
