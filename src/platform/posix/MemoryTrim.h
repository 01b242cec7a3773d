// The trim's hook for the web engine's processes.
#pragma once

namespace backend {

// Set by the backend that hosts the web engine, and called at the end of
// each trim: asks the engine to release memory in its own processes.
extern void (*ReleaseEngineMemory)();

}  // namespace backend
