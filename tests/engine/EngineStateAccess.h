// The tests' way to the engine's private state: RelayEngine names this its
// one friend. Tests read what the engine did (the ring, the queues, the
// counts) and set what a scenario needs (a fake wave device, counts as if a
// relay had run) through it; so does the benchmark's pass-cost program,
// which times parts of a pass on the engine's own ring.
#pragma once

#include "engine/RelayEngine.h"

struct EngineStateAccess {
  static RelayEngineState& Of(RelayEngine& engine) { return engine; }
};

// The state of the program's one engine record.
inline RelayEngineState& EngineState() { return EngineStateAccess::Of(relayEngine); }
