// The program's calls on the system's services, handed to the backend.
#include "Backend.h"
#include "Launcher.h"
#include "MemoryTrim.h"

void LaunchBrowser(const std::string& Address)
{
    backend::LaunchBrowser(Address);
}

bool MemoryTrimSupported()
{
    return backend::MemoryTrimSupported();
}

void TrimWorkingSet()
{
    backend::TrimWorkingSet();
}
