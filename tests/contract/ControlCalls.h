// The calls the system's web browser control makes on its host (the view's
// client site and event sink), for tests that make them in its place where
// no page renders.
#pragma once

#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "platform/Backend.h"
#include "platform/win32/BrowserHost.h"

namespace control {

// Runs the thread's message loop and the backend's pending calls until
// Done holds, for at most Limit; whether it holds.
template <class Condition>
bool PumpUntil(Condition Done, std::chrono::milliseconds Limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + Limit;
    while (!Done() && std::chrono::steady_clock::now() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        backend::ProcessPending();
    }
    return Done();
}

inline HWND HwndOf(const backend::ControlPeer& Peer)
{
    return static_cast<HWND>(Peer.Handle());
}

// The host of a view's control, as the control sees it.
inline win32::BrowserHost& HostOf(const backend::WebViewPeer& View)
{
    win32::BrowserHost* host = win32::BrowserHostOf(HwndOf(View));
    if (!host)
        throw std::runtime_error("the view's window has no browser host");
    return *host;
}

// An interface of the control's client site, as the control asks for it.
template <class T>
win32::ComPtr<T> SiteInterface(const backend::WebViewPeer& View, REFIID Iid)
{
    win32::ComPtr<T> out;
    if (FAILED(HostOf(View).ClientSite()->QueryInterface(Iid, out.ReceiveVoid())) || !out)
        throw std::runtime_error("the client site has no such interface");
    return out;
}

// Arguments of an event, as the control passes them.
inline VARIANT ByRef(VARIANT_BOOL* Cancel)
{
    VARIANT v;
    V_VT(&v) = VT_BYREF | VT_BOOL;
    V_BOOLREF(&v) = Cancel;
    return v;
}

inline VARIANT ByRef(VARIANT* Value)
{
    VARIANT v;
    V_VT(&v) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&v) = Value;
    return v;
}

inline VARIANT ByRef(IDispatch** Window)
{
    VARIANT v;
    V_VT(&v) = VT_BYREF | VT_DISPATCH;
    V_DISPATCHREF(&v) = Window;
    return v;
}

inline VARIANT Boolean(bool Value)
{
    VARIANT v;
    V_VT(&v) = VT_BOOL;
    V_BOOL(&v) = Value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

inline VARIANT Integer(long Value)
{
    VARIANT v;
    V_VT(&v) = VT_I4;
    V_I4(&v) = Value;
    return v;
}

inline VARIANT Dispatch(IDispatch* Object)
{
    VARIANT v;
    V_VT(&v) = VT_DISPATCH;
    V_DISPATCH(&v) = Object;
    return v;
}
// A string that lives as long as the call it is passed to.
struct Text {
    VARIANT V;
    explicit Text(const wchar_t* S)
    {
        V_VT(&V) = VT_BSTR;
        V_BSTR(&V) = SysAllocString(S);
    }
    ~Text() { VariantClear(&V); }
};

// Calls the view's event sink as the control does, with Args in the
// event's documented order.
inline void FireEvent(const backend::WebViewPeer& View, DISPID Event, std::vector<VARIANT> Args)
{
    std::vector<VARIANT> reversed(Args.rbegin(), Args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    HostOf(View).EventSink()->Invoke(Event, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                                     nullptr, nullptr);
}

inline BOOL CALLBACK AddVisible(HWND Wnd, LPARAM Out)
{
    if (IsWindowVisible(Wnd))
        reinterpret_cast<std::vector<HWND>*>(Out)->push_back(Wnd);
    return TRUE;
}

// The visible top-level windows of the thread.
inline std::vector<HWND> ThreadWindows()
{
    std::vector<HWND> windows;
    EnumThreadWindows(GetCurrentThreadId(), AddVisible, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// The command group of the control's requests to its host (mshtmhst.h).
constexpr GUID kDocHostCommandHandler = {0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};

}  // namespace control
