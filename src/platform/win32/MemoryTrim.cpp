// The working-set trim, on the NT family only.
#include "Win32.h"

namespace {
int PlatformId()
{
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExA(&info) ? static_cast<int>(info.dwPlatformId) : 0;
}
}  // namespace

int Win32Platform = PlatformId();

bool backend::MemoryTrimSupported()
{
    return Win32Platform == VER_PLATFORM_WIN32_NT;
}

void backend::TrimWorkingSet()
{
    SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}
