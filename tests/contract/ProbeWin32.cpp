// The Win32 backend seen from inside its process: window rectangles, real
// input through SendInput, the focus, pixels read back from the windows,
// and message boxes found among the thread's windows.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "Probe.h"
#include "platform/Backend.h"
#include "platform/win32/SystemWatch.h"
#include "ControlCalls.h"

#include <exdispid.h>
#include <urlmon.h>

namespace contract {

namespace {

using namespace std::chrono_literals;
using namespace control;

std::string Utf8(const std::wstring& Text)
{
    if (Text.empty())
        return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring TextOf(HWND Wnd)
{
    std::wstring text(GetWindowTextLengthW(Wnd) + 1, L'\0');
    text.resize(GetWindowTextW(Wnd, text.data(), static_cast<int>(text.size())));
    return text;
}

// Counts the input messages the thread takes from its queue, so that a
// probe can wait until the input it sent has been handled.
struct InputSeen {
    static inline int MouseUps = 0, KeyUps = 0;
    static LRESULT CALLBACK Hook(int Code, WPARAM W, LPARAM L)
    {
        if (Code == HC_ACTION && W == PM_REMOVE) {
            const auto* m = reinterpret_cast<const MSG*>(L);
            if (m->message == WM_LBUTTONUP)
                ++MouseUps;
            else if (m->message == WM_KEYUP)
                ++KeyUps;
        }
        return CallNextHookEx(nullptr, Code, W, L);
    }
};

// An icon drawn at 32 x 32 on white, pixel by pixel; empty for none.
std::vector<std::uint32_t> IconPixels(HICON Icon)
{
    if (!Icon)
        return {};
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof bi.bmiHeader, 32, -32, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const HDC dc = CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 32, 32};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawIconEx(dc, 0, 0, Icon, 32, 32, 0, nullptr, DI_NORMAL);
    GdiFlush();
    std::vector<std::uint32_t> pixels(static_cast<std::uint32_t*>(bits), static_cast<std::uint32_t*>(bits) + 32 * 32);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
}

// What WatchBox's timer finds while the box's own loop runs.
struct BoxWatch {
    static inline BoxSeen Seen;
    static inline bool Found = false;

    static BOOL CALLBACK FindBox(HWND Wnd, LPARAM Out)
    {
        wchar_t cls[32];
        if (IsWindowVisible(Wnd) && GetClassNameW(Wnd, cls, 32) && std::wstring_view(cls) == L"#32770") {
            *reinterpret_cast<HWND*>(Out) = Wnd;
            return FALSE;
        }
        return TRUE;
    }

    // Modal: every other visible top-level window of the thread is disabled.
    static BOOL CALLBACK CheckOthers(HWND Wnd, LPARAM Box)
    {
        if (Wnd != reinterpret_cast<HWND>(Box) && IsWindowVisible(Wnd) && IsWindowEnabled(Wnd))
            Seen.Modal = false;
        return TRUE;
    }

    static BOOL CALLBACK CountButtons(HWND Wnd, LPARAM Count)
    {
        wchar_t cls[32];
        if (IsWindowVisible(Wnd) && GetClassNameW(Wnd, cls, 32) && lstrcmpiW(cls, L"Button") == 0)
            ++*reinterpret_cast<int*>(Count);
        return TRUE;
    }

    static BOOL CALLBACK FindIcon(HWND Wnd, LPARAM Out)
    {
        wchar_t cls[32];
        if (GetClassNameW(Wnd, cls, 32) && lstrcmpiW(cls, L"Static") == 0 &&
            (GetWindowLongW(Wnd, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            *reinterpret_cast<HWND*>(Out) = Wnd;
            return FALSE;
        }
        return TRUE;
    }

    static void CALLBACK Tick(HWND, UINT, UINT_PTR Id, DWORD)
    {
        HWND box = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), FindBox, reinterpret_cast<LPARAM>(&box));
        if (!box || Found)
            return;
        Found = true;
        Seen.Title = Utf8(TextOf(box));
        // The box's text is its static control 0xFFFF; its icon, a static
        // control of the icon style (its number differs between systems).
        if (HWND text = GetDlgItem(box, 0xFFFF))
            Seen.Text = Utf8(TextOf(text));
        HWND iconControl = nullptr;
        EnumChildWindows(box, FindIcon, reinterpret_cast<LPARAM>(&iconControl));
        const HICON icon =
            iconControl ? reinterpret_cast<HICON>(SendMessageW(iconControl, STM_GETICON, 0, 0)) : nullptr;
        // Which of the system's icons it is, by its pixels (IDI_HAND,
        // IDI_ASTERISK, IDI_EXCLAMATION, IDI_QUESTION).
        const auto shown = IconPixels(icon);
        Seen.Icon = shown.empty()                                                        ? BoxSeen::NoIcon
                    : shown == IconPixels(LoadIconW(nullptr, MAKEINTRESOURCEW(32513))) ? BoxSeen::ErrorIcon
                    : shown == IconPixels(LoadIconW(nullptr, MAKEINTRESOURCEW(32516))) ? BoxSeen::InformationIcon
                    : shown == IconPixels(LoadIconW(nullptr, MAKEINTRESOURCEW(32515))) ? BoxSeen::WarningIcon
                    : shown == IconPixels(LoadIconW(nullptr, MAKEINTRESOURCEW(32514))) ? BoxSeen::QuestionIcon
                                                                                       : BoxSeen::NoIcon;
        Seen.Buttons = 0;
        EnumChildWindows(box, CountButtons, reinterpret_cast<LPARAM>(&Seen.Buttons));
        Seen.Modal = true;
        EnumThreadWindows(GetCurrentThreadId(), CheckOthers, reinterpret_cast<LPARAM>(box));
        KillTimer(nullptr, Id);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
};

class Win32Probe final : public Probe {
public:
    Win32Probe() : hook_(SetWindowsHookExW(WH_GETMESSAGE, InputSeen::Hook, nullptr, GetCurrentThreadId())) {}
    ~Win32Probe() override
    {
        if (hook_)
            UnhookWindowsHookEx(hook_);
    }

    void RunFor(std::chrono::milliseconds Duration) override
    {
        const auto end = std::chrono::steady_clock::now() + Duration;
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
            backend::ProcessPending();
        }
    }

    void ShowAndSettle(backend::FormPeer& Form) override
    {
        Form.Show();
        const HWND w = HwndOf(Form);
        Until([&] { return IsWindowVisible(w) && GetForegroundWindow() == w; }, 5s);
        RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        backend::ProcessPending();
    }

    backend::Bounds Placed(const backend::ControlPeer& Child) override
    {
        const HWND w = HwndOf(Child);
        RECT r;
        GetWindowRect(w, &r);
        MapWindowPoints(nullptr, GetParent(w), reinterpret_cast<POINT*>(&r), 2);
        return {r.left, r.top, r.right - r.left, r.bottom - r.top};
    }

    backend::Bounds Window(const backend::FormPeer& Form) override
    {
        RECT outer, client;
        GetWindowRect(HwndOf(Form), &outer);
        GetClientRect(HwndOf(Form), &client);
        return {outer.left, outer.top, client.right, client.bottom};
    }

    backend::Bounds Outer(const backend::FormPeer& Form) override
    {
        RECT outer;
        GetWindowRect(HwndOf(Form), &outer);
        return {outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top};
    }

    void ClickAt(const backend::FormPeer& Form, int X, int Y) override
    {
        POINT p{X, Y};
        ClientToScreen(HwndOf(Form), &p);
        SetCursorPos(p.x, p.y);
        INPUT in[2]{};
        in[0].type = in[1].type = INPUT_MOUSE;
        in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        const int before = InputSeen::MouseUps;
        SendInput(2, in, sizeof(INPUT));
        Until([&] { return InputSeen::MouseUps > before; }, 5s);
    }

    std::vector<const backend::ControlPeer*> Tab(const backend::FormPeer& Form,
                                                 const std::vector<const backend::ControlPeer*>& Known, int Count,
                                                 bool Forward) override
    {
        std::vector<const backend::ControlPeer*> seen;
        for (int i = 0; i < Count; ++i) {
            Key(VK_TAB, !Forward);
            const HWND focus = GetFocus();
            const backend::ControlPeer* holder = nullptr;
            for (const backend::ControlPeer* k : Known)
                if (focus && (HwndOf(*k) == focus || IsChild(HwndOf(*k), focus)))
                    holder = k;
            seen.push_back(holder);
        }
        return seen;
    }

    void PressKey(const backend::FormPeer& Form, const backend::ControlPeer& Peer, bool Enter) override
    {
        SetFocus(HwndOf(Peer));
        Key(Enter ? VK_RETURN : VK_SPACE, false);
    }

    std::string Caption(const backend::ControlPeer& Peer) override { return Utf8(TextOf(HwndOf(Peer))); }

    std::optional<std::uint32_t> Pixel(const backend::ControlPeer& Peer, int X, int Y) override
    {
        const HWND w = HwndOf(Peer);
        RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        backend::ProcessPending();
        const HDC dc = GetDC(w);
        const COLORREF c = GetPixel(dc, X, Y);
        ReleaseDC(w, dc);
        if (c == CLR_INVALID)
            return std::nullopt;
        return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }

    BoxSeen WatchBox(const std::function<void()>& Show) override
    {
        BoxWatch::Seen = {};
        BoxWatch::Found = false;
        // The timer's messages come through the box's own modal loop.
        const UINT_PTR timer = SetTimer(nullptr, 0, 50, BoxWatch::Tick);
        Show();
        if (!BoxWatch::Found)
            KillTimer(nullptr, timer);
        return BoxWatch::Seen;
    }

    // ---- The page's requests: the control's calls, made on the view's host.

    std::optional<bool> PageRequestGoesAhead(backend::FormPeer&, backend::WebViewPeer& View,
                                             PageRequest Request) override
    {
        switch (Request) {
        case PageRequest::NewWindow: {
            // Both events, as the control sends them: either may stop it.
            VARIANT_BOOL cancel2 = VARIANT_FALSE, cancel3 = VARIANT_FALSE;
            IDispatch* window = nullptr;
            FireEvent(View, DISPID_NEWWINDOW2, {ByRef(&window), ByRef(&cancel2)});
            Text context(L"http://app.rurive.com/dodor/fm/"), url(L"http://hao.rurive.com/popup");
            FireEvent(View, DISPID_NEWWINDOW3,
                      {ByRef(&window), ByRef(&cancel3), Integer(0), context.V, url.V});
            return !cancel2 && !cancel3;
        }
        case PageRequest::Print: {
            // Answered S_OK: handled, the engine shows nothing of its own.
            const auto before = ThreadWindows();
            auto commands = SiteInterface<IOleCommandTarget>(View, IID_IOleCommandTarget);
            bool ahead = false;
            for (DWORD command : {OLECMDID_PRINT, OLECMDID_PRINT2, OLECMDID_PRINTPREVIEW, OLECMDID_PRINTPREVIEW2,
                                  OLECMDID_PAGESETUP, OLECMDID_SHOWPRINT, OLECMDID_SHOWPAGESETUP})
                ahead |= commands->Exec(&kDocHostCommandHandler, command, OLECMDEXECOPT_DODEFAULT, nullptr,
                                        nullptr) != S_OK;
            RunFor(100ms);
            return ahead || ThreadWindows() != before;
        }
        case PageRequest::CloseWindow: {
            VARIANT_BOOL cancel = VARIANT_FALSE;
            FireEvent(View, DISPID_WINDOWCLOSING, {Boolean(false), ByRef(&cancel)});
            return !cancel;
        }
        }
        return std::nullopt;
    }

    bool DownloadGoesOn(backend::FormPeer& Form, backend::WebViewPeer& View, bool Clicked) override
    {
        if (Clicked) {
            const backend::Bounds b = Placed(View);
            ClickAt(Form, b.Left + b.Width / 2, b.Top + b.Height / 2);
        }
        VARIANT_BOOL cancel = VARIANT_FALSE;
        FireEvent(View, DISPID_FILEDOWNLOAD, {Boolean(false), ByRef(&cancel)});
        return !cancel;
    }

    BoxSeen PageDialogBox(backend::FormPeer&, backend::WebViewPeer& View, backend::PageDialog::Kind Kind,
                          const std::string& Text) override
    {
        auto ui = SiteInterface<IDocHostShowUI>(View, __uuidof(IDocHostShowUI));
        // As MSHTML asks: its own caption, its own icon and buttons.
        const DWORD type = Kind == backend::PageDialog::Alert ? MB_ICONEXCLAMATION | MB_OK
                                                               : MB_ICONQUESTION | MB_OKCANCEL;
        std::wstring text = Utf16(Text), caption = L"Message from webpage";
        return WatchBox([&] {
            LRESULT pressed = 0;
            const HRESULT hr = ui->ShowMessage(HwndOf(View), text.data(), caption.data(), type, nullptr, 0, &pressed);
            if (hr != S_OK || pressed != IDOK)
                BoxWatch::Seen.Title += " (answered " + std::to_string(hr) + ", " + std::to_string(pressed) + ")";
        });
    }

    std::optional<bool> KeyReachesPage(backend::FormPeer&, backend::WebViewPeer& View,
                                       const backend::Keystroke& Key) override
    {
        if (Key.InTextField)
            return std::nullopt;  // no page, so no text field of one
        auto ui = SiteInterface<IDocHostUIHandler>(View, IID_IDocHostUIHandler);
        // The modifiers held, as the thread's key state says.
        BYTE before[256], held[256];
        GetKeyboardState(before);
        std::copy(std::begin(before), std::end(before), std::begin(held));
        held[VK_CONTROL] = Key.Ctrl ? 0x80 : 0;
        held[VK_MENU] = Key.Alt ? 0x80 : 0;
        held[VK_SHIFT] = Key.Shift ? 0x80 : 0;
        SetKeyboardState(held);
        MSG m{};
        m.hwnd = HwndOf(View);
        m.message = Key.Alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
        m.wParam = VirtualKey(Key);
        m.lParam = Key.Alt ? 1 << 29 : 0;
        const HRESULT hr = ui->TranslateAccelerator(&m, nullptr, 0);
        SetKeyboardState(before);
        return hr != S_OK;
    }

    std::u16string FailingAddress(const backend::LoadError& Error) override
    {
        failure_ = Error;
        // An address the control loads by itself without failing (or, where
        // it cannot, whose failure the view ignores): the failure comes from
        // the probe alone.
        return u"about:blank";
    }

    std::string PageShownForFailure(backend::FormPeer&, backend::WebViewPeer& View) override
    {
        Text url(L"http://app.rurive.com/dodor/fm/"), frame(L"");
        VARIANT status =
            Integer(failure_.What == backend::LoadError::HttpStatus ? failure_.Status : INET_E_CANNOT_CONNECT);
        VARIANT_BOOL cancel = VARIANT_FALSE;
        FireEvent(View, DISPID_NAVIGATEERROR,
                  {Dispatch(HostOf(View).Control()), ByRef(&url.V), ByRef(&frame.V), ByRef(&status), ByRef(&cancel)});
        backend::ProcessPending();
        // Not cancelled, the engine would show its own error page.
        return cancel ? HostOf(View).PageShown() : "";
    }

    // ---- The station's sound. Wine's engine makes no documents here (no
    // renderer), so the page cannot be loaded nor its silence read; the
    // media keys and the system's news are sent as the system sends them.

    bool SendMediaCommand(backend::FormPeer& Form, backend::WebViewPeer& View,
                          backend::WebViewPeer::MediaCommand What) override
    {
        using C = backend::WebViewPeer::MediaCommand;
        const short command = What == C::Play    ? APPCOMMAND_MEDIA_PLAY
                              : What == C::Pause ? APPCOMMAND_MEDIA_PAUSE
                              : What == C::Stop  ? APPCOMMAND_MEDIA_STOP
                                                 : APPCOMMAND_MEDIA_PLAY_PAUSE;
        // To the focused window of the form, which passes it up.
        HWND focus = GetFocus();
        if (!focus || (focus != HwndOf(Form) && !IsChild(HwndOf(Form), focus)))
            focus = HwndOf(View);
        SendMessageW(focus, WM_APPCOMMAND, reinterpret_cast<WPARAM>(focus),
                     MAKELPARAM(0, static_cast<WORD>(command) | FAPPCOMMAND_KEY));
        return true;
    }

    // From a thread of its own, as the IP helper calls: an address came.
    bool AnnounceNetworkUp(backend::SystemWatchPeer& Watch, const std::function<bool()>&) override
    {
        AddressCall call{&Watch, {}};
        call.Row.Address.si_family = AF_INET;
        call.Row.Address.Ipv4.sin_addr.S_un.S_un_b = {192, 168, 1, 20};
        const HANDLE thread = CreateThread(nullptr, 0, AddressCame, &call, 0, nullptr);
        if (!thread)
            return false;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        return true;
    }

    // Broadcast to every top-level window, as the system does.
    bool AnnouncePower(backend::SystemWatchPeer&, bool Sleeping, const std::function<bool()>&) override
    {
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(HWND_BROADCAST, WM_POWERBROADCAST, Sleeping ? PBT_APMSUSPEND : PBT_APMRESUMEAUTOMATIC,
                                   0, SMTO_ABORTIFHUNG, 10000, &result) != 0;
    }

private:
    struct AddressCall {
        backend::SystemWatchPeer* Watch;
        MIB_UNICASTIPADDRESS_ROW Row;
    };
    static DWORD WINAPI AddressCame(void* Call)
    {
        auto* c = static_cast<AddressCall*>(Call);
        win32::AddressChanged(c->Watch, &c->Row, MibAddInstance);
        return 0;
    }

    static std::wstring Utf16(const std::string& Text)
    {
        std::wstring out(Text.size(), L'\0');
        out.resize(MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), out.data(),
                                       static_cast<int>(out.size())));
        return out;
    }

    static WPARAM VirtualKey(const backend::Keystroke& Key)
    {
        using K = backend::Keystroke;
        switch (Key.What) {
        case K::Letter: return static_cast<WPARAM>(Key.Character);
        case K::Tab: return VK_TAB;
        case K::Backspace: return VK_BACK;
        case K::Left: return VK_LEFT;
        case K::Right: return VK_RIGHT;
        case K::F5: return VK_F5;
        case K::BrowserBack: return VK_BROWSER_BACK;
        case K::BrowserForward: return VK_BROWSER_FORWARD;
        case K::BrowserRefresh: return VK_BROWSER_REFRESH;
        case K::Other: break;
        }
        return VK_SPACE;
    }

    template <class Condition>
    void Until(Condition Done, std::chrono::milliseconds Limit)
    {
        const auto end = std::chrono::steady_clock::now() + Limit;
        backend::ProcessPending();
        while (!Done() && std::chrono::steady_clock::now() < end) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            backend::ProcessPending();
        }
    }

    // Presses and releases Vk (with Shift held when Shifted) and waits until
    // the release has been handled.
    void Key(WORD Vk, bool Shifted)
    {
        std::vector<INPUT> in;
        auto add = [&](WORD K, bool Up) {
            INPUT i{};
            i.type = INPUT_KEYBOARD;
            i.ki.wVk = K;
            i.ki.dwFlags = Up ? KEYEVENTF_KEYUP : 0;
            in.push_back(i);
        };
        if (Shifted)
            add(VK_SHIFT, false);
        add(Vk, false);
        add(Vk, true);
        if (Shifted)
            add(VK_SHIFT, true);
        const int before = InputSeen::KeyUps;
        SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
        Until([&] { return InputSeen::KeyUps >= before + (Shifted ? 2 : 1); }, 5s);
    }

    HHOOK hook_;
    backend::LoadError failure_;
};

}  // namespace

std::unique_ptr<Probe> MakeProbe()
{
    return std::make_unique<Win32Probe>();
}

}  // namespace contract
