// The program's settings in the registry.
#include "Win32.h"

namespace backend {

namespace {

const wchar_t kSettingsKey[] = L"Software\\Rurive\\MusicBox";
const wchar_t kSettingsValue[] = L"Settings";
// Settings larger than this are not the program's.
constexpr DWORD kLargestSettings = 64 * 1024;

}  // namespace

StoredSettings ReadSettings()
{
    HKEY key = nullptr;
    const LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, &key);
    if (opened == ERROR_FILE_NOT_FOUND)
        return {StoredSettings::Missing, {}};
    if (opened != ERROR_SUCCESS)
        return {StoredSettings::Unreadable, {}};
    DWORD type = 0, size = 0;
    LSTATUS got = RegQueryValueExW(key, kSettingsValue, nullptr, &type, nullptr, &size);
    StoredSettings result{StoredSettings::Unreadable, {}};
    if (got == ERROR_FILE_NOT_FOUND) {
        result.What = StoredSettings::Missing;
    } else if (got == ERROR_SUCCESS && type == REG_SZ && size <= kLargestSettings) {
        std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
        DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        got = RegQueryValueExW(key, kSettingsValue, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes);
        if (got == ERROR_SUCCESS && type == REG_SZ) {
            text.resize(bytes / sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0')
                text.pop_back();
            result = {StoredSettings::Read, win32::Narrow(text)};
        }
    }
    RegCloseKey(key);
    return result;
}

bool WriteSettings(const std::string& Text)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // One value, set as a whole: a reader sees the old text or the new.
    const std::wstring text = win32::Widen(Text);
    const LSTATUS set = RegSetValueExW(key, kSettingsValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

}  // namespace backend
