// The browser launch: the shell starts Internet Explorer on the address.
// Current Windows may have no Internet Explorer (removed, or turned off as a
// Windows feature); the shell then fails to find it, and the address goes to
// the user's default browser instead, so that a click always opens the page.
#include "Win32.h"

#include <shellapi.h>

namespace {

// ShellExecute reports success with a value above 32, failure with an error
// code at or below it.
bool Started(HINSTANCE Result)
{
    return reinterpret_cast<INT_PTR>(Result) > 32;
}

bool IsWebAddress(const std::string& Address)
{
    return Address.rfind("http://", 0) == 0 || Address.rfind("https://", 0) == 0;
}

}  // namespace

void backend::LaunchBrowser(const std::string& Address)
{
    const HWND owner = win32::ApplicationWindow();
    if (Started(ShellExecuteA(owner, "open", "Iexplore.exe", Address.c_str(), nullptr, SW_SHOWNORMAL)))
        return;
    // Only a web address: opened by the shell, anything else could start a program.
    if (IsWebAddress(Address))
        ShellExecuteA(owner, "open", Address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
