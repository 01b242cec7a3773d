// The application: COM and OLE for the main thread, the hidden application window,
// the message loop, the message boxes, the program's icon and title.
#include <cstdio>
#include <map>

#include "Win32.h"

#include "../Application.h"

namespace win32 {

namespace {

struct AppState {
    bool quit = false;
    UniqueWindow application, parking;
    UniqueIcon bigIcon, smallIcon;
    std::wstring title = L"";
};

AppState& State()
{
    static AppState state;
    return state;
}

// The main thread's single-threaded apartment, with OLE (which the browser
// control's in-place activation, the clipboard and drag and drop need):
// entered once, left only if entering it succeeded.
struct ComApartment {
    const bool Entered = SUCCEEDED(OleInitialize(nullptr));
    ~ComApartment()
    {
        if (Entered)
            OleUninitialize();
    }
};

std::weak_ptr<ComApartment>& Apartment()
{
    static std::weak_ptr<ComApartment> apartment;
    return apartment;
}

LRESULT CALLBACK ObjectProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L)
{
    if (Msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(L);
        SetWindowLongPtrW(Wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    if (Window* w = WindowObject(Wnd))
        return Guarded(LRESULT(0), [&] { return w->WindowProc(Wnd, Msg, W, L); });
    return DefWindowProcW(Wnd, Msg, W, L);
}

// The application window and the parking window only forward what their
// child buttons send them.
class HiddenWindow final : public Window {
public:
    LRESULT WindowProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) override
    {
        LRESULT result = 0;
        if (ForwardButtonMessage(Msg, W, L, result))
            return result;
        return DefWindowProcW(Wnd, Msg, W, L);
    }
};
HiddenWindow hiddenWindows;

HWND CreateHidden(const wchar_t* Title)
{
    HWND w = CreateObjectWindow(hiddenWindows, WindowClass(L"RuriveApplication"), WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                0, nullptr, Title);
    if (!w)
        throw EOutOfResources("Cannot create the application window");
    return w;
}

// Disables the thread's other enabled top-level windows while a modal box is
// up, so that it is modal over the main window too.
class ModalScope {
public:
    ModalScope() { EnumThreadWindows(GetCurrentThreadId(), Disable, reinterpret_cast<LPARAM>(this)); }
    ~ModalScope()
    {
        for (HWND w : disabled_)
            if (IsWindow(w))
                EnableWindow(w, TRUE);
    }

private:
    static BOOL CALLBACK Disable(HWND Wnd, LPARAM Self)
    {
        if (IsWindowVisible(Wnd) && IsWindowEnabled(Wnd)) {
            reinterpret_cast<ModalScope*>(Self)->disabled_.push_back(Wnd);
            EnableWindow(Wnd, FALSE);
        }
        return TRUE;
    }
    std::vector<HWND> disabled_;
};

void Dispatch(MSG& M)
{
    if (M.message == WM_LBUTTONUP)
        NoteClickInBrowser(M);
    if (M.message >= WM_KEYFIRST && M.message <= WM_KEYLAST) {
        if (OfferKeyToBrowser(M))
            return;
        if (M.message == WM_KEYDOWN && M.wParam == VK_TAB && !(GetKeyState(VK_CONTROL) & 0x8000) &&
            !(GetKeyState(VK_MENU) & 0x8000)) {
            if (FormWindow* form = FormOf(M.hwnd); form && form->MoveFocus(GetKeyState(VK_SHIFT) & 0x8000))
                return;
        }
    }
    TranslateMessage(&M);
    DispatchMessageW(&M);
}

}  // namespace

void ReportException() noexcept
{
    try {
        Application->HandleException(nullptr);
    } catch (...) {
        // The report itself failed: nothing more can be said.
    }
}

std::shared_ptr<const void> HoldApartment()
{
    std::shared_ptr<ComApartment> held = Apartment().lock();
    if (!held) {
        held = std::make_shared<ComApartment>();
        Apartment() = held;
    }
    return held;
}

std::wstring Widen(std::string_view Utf8)
{
    if (Utf8.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), out.data(), n);
    return out;
}

std::string Narrow(std::wstring_view Utf16)
{
    if (Utf16.empty())
        return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, Utf16.data(), static_cast<int>(Utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, Utf16.data(), static_cast<int>(Utf16.size()), out.data(), n, nullptr, nullptr);
    return out;
}

HINSTANCE Instance()
{
    return GetModuleHandleW(nullptr);
}

const wchar_t* WindowClass(const wchar_t* Name, UINT Style)
{
    static std::map<std::wstring, bool> registered;
    if (!registered[Name]) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = Style;
        wc.lpfnWndProc = ObjectProc;
        wc.hInstance = Instance();
        wc.lpszClassName = Name;
        wc.hIcon = LoadIconW(Instance(), L"MAINICON");
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        if (!RegisterClassExW(&wc))
            throw EOutOfResources("Cannot register the window class " + Narrow(Name));
        registered[Name] = true;
    }
    return Name;
}

HWND CreateObjectWindow(Window& Owner, const wchar_t* Class, DWORD Style, DWORD ExStyle, HWND Parent,
                        const wchar_t* Title)
{
    return CreateWindowExW(ExStyle, Class, Title, Style, 0, 0, 0, 0, Parent, nullptr, Instance(), &Owner);
}

Window* WindowObject(HWND Wnd)
{
    wchar_t name[64];
    // Only windows of our classes carry an object; buttons keep their own data.
    if (!GetClassNameW(Wnd, name, 64) || std::wstring_view(name).substr(0, 6) != L"Rurive")
        return nullptr;
    return reinterpret_cast<Window*>(GetWindowLongPtrW(Wnd, GWLP_USERDATA));
}

HWND ApplicationWindow()
{
    AppState& s = State();
    if (!s.application)
        s.application.reset(CreateHidden(s.title.c_str()));
    return s.application.get();
}

HWND ParkingWindow()
{
    AppState& s = State();
    if (!s.parking)
        s.parking.reset(CreateHidden(L""));
    return s.parking.get();
}

HICON ApplicationIcon(bool Small)
{
    return Small ? State().smallIcon.get() : State().bigIcon.get();
}

}  // namespace win32

namespace backend {

using namespace win32;

void Initialize()
{
    static const std::shared_ptr<const void> apartment = HoldApartment();
    ApplicationWindow();
    ParkingWindow();
}

void RunLoop()
{
    AppState& s = State();
    MSG m;
    while (!s.quit) {
        const BOOL r = GetMessageW(&m, nullptr, 0, 0);
        if (r == 0 || r == -1)
            break;
        Dispatch(m);
    }
    if (s.quit)
        PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    s.quit = false;
}

void Quit()
{
    State().quit = true;
    PostQuitMessage(0);
}

void ProcessPending()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            State().quit = true;
            return;
        }
        Dispatch(m);
    }
}

void ShowErrorBox(const std::string& Title, const std::string& Text)
{
    ModalScope modal;
    MessageBoxW(ApplicationWindow(), Widen(Text).c_str(), Widen(Title).c_str(), MB_OK | MB_ICONSTOP);
}

void ShowMessageBox(const std::string& Title, const std::string& Text)
{
    ModalScope modal;
    MessageBoxW(ApplicationWindow(), Widen(Text).c_str(), Widen(Title).c_str(), MB_OK | MB_ICONINFORMATION);
}

void ShowFatalBox(const std::string& Title, const std::string& Text)
{
    std::fputs((Text + "\n").c_str(), stderr);
    std::fflush(stderr);
    MessageBoxW(nullptr, Widen(Text).c_str(), Widen(Title).c_str(), MB_TASKMODAL | MB_ICONERROR | MB_OK);
}

std::string ModuleName()
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD n;
    while ((n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) == path.size())
        path.resize(path.size() * 2);
    path.resize(n);
    const auto slash = path.find_last_of(L"\\/");
    return Narrow(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

void SetApplicationIcon(std::span<const unsigned char> IconFile)
{
    // An icon file: a 6-byte header, then 16-byte entries that point at
    // each image (a DIB or a PNG) inside the file.
    auto u16 = [&](size_t At) { return IconFile[At] | IconFile[At + 1] << 8; };
    auto u32 = [&](size_t At) { return static_cast<size_t>(u16(At) | u16(At + 2) << 16); };
    if (IconFile.size() < 6 || u16(0) != 0 || u16(2) != 1 || IconFile.size() < 6 + 16 * size_t(u16(4)))
        throw EReadError("The application icon is not an icon file");
    auto load = [&](int Size) -> HICON {
        int best = -1, bestSize = 0;
        for (int i = 0; i < u16(4); ++i) {
            const size_t e = 6 + 16 * size_t(i);
            const int w = IconFile[e] ? IconFile[e] : 256;
            if (best < 0 || (w >= Size && (bestSize < Size || w < bestSize)) || (bestSize < Size && w > bestSize)) {
                best = i;
                bestSize = w;
            }
        }
        if (best < 0)
            return nullptr;
        const size_t e = 6 + 16 * size_t(best), bytes = u32(e + 8), offset = u32(e + 12);
        if (offset > IconFile.size() || bytes > IconFile.size() - offset)
            return nullptr;
        return CreateIconFromResourceEx(const_cast<PBYTE>(IconFile.data() + offset), static_cast<DWORD>(bytes), TRUE,
                                        0x00030000, Size, Size, LR_DEFAULTCOLOR);
    };
    UniqueIcon big(load(GetSystemMetrics(SM_CXICON))), small(load(GetSystemMetrics(SM_CXSMICON)));
    if (!big || !small)
        throw EReadError("The application icon cannot be decoded");
    AppState& s = State();
    s.bigIcon = std::move(big);
    s.smallIcon = std::move(small);
    SendMessageW(ApplicationWindow(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(s.bigIcon.get()));
    SendMessageW(ApplicationWindow(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(s.smallIcon.get()));
}

void SetApplicationTitle(const std::string& Title)
{
    State().title = Widen(Title);
    SetWindowTextW(ApplicationWindow(), State().title.c_str());
}

}  // namespace backend
