/* A stand-in for a web browser (Internet Explorer, or the opener that starts
 * the default browser on a web address): appends its exact command line, as
 * UTF-8 and one line per start, to the file STANDIN_RECORD names, then sleeps
 * for STANDIN_SLEEP seconds (none if unset), as a browser would stay open. */
#include <windows.h>
#include <stdlib.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR args, int show)
{
    WCHAR path[MAX_PATH], seconds[32];
    const WCHAR *line = GetCommandLineW();
    char utf8[8192];
    int length = WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8, sizeof utf8 - 1, NULL, NULL);
    if (length > 0 && GetEnvironmentVariableW(L"STANDIN_RECORD", path, MAX_PATH)) {
        HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written;
            utf8[length - 1] = '\n'; /* in place of the terminating zero */
            WriteFile(file, utf8, (DWORD)length, &written, NULL);
            CloseHandle(file);
        }
    }
    if (GetEnvironmentVariableW(L"STANDIN_SLEEP", seconds, 32))
        Sleep((DWORD)_wtoi(seconds) * 1000);
    return 0;
}
