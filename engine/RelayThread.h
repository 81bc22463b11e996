// The relay thread: runs relay passes at time-critical priority until a stop
// is requested. It has no state of its own: everything is in relayEngine.
#pragma once

#include "framework/KThreads.h"

class RelayThread : public KWorker {
 public:
  void Run() override;
  ~RelayThread() override;
};
