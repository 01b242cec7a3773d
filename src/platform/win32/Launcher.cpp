// The browser launch: the shell starts Internet Explorer on the address.
#include "Win32.h"

#include <shellapi.h>

void backend::LaunchBrowser(const std::string& Address)
{
    ShellExecuteA(win32::ApplicationWindow(), "open", "Iexplore.exe", Address.c_str(), nullptr, SW_SHOWNORMAL);
}
