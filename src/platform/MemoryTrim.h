// Handing the process's memory back to the system.
#pragma once

// Whether this system can take back a running process's resident pages on
// request; decided once, before the program's own code runs.
bool MemoryTrimSupported();

// Asks the system to take back as many of the process's resident pages as
// it can without losing data; they come back on their next use. Whether
// anything was taken back is not reported.
void TrimWorkingSet();
