// The system watch: a hidden top-level window, which the system's power
// broadcasts reach (a message-only window gets no broadcast), and the IP
// helper's notification of address changes, whose calls come on a thread
// of the system's and are posted to that window.
#include "SystemWatch.h"

namespace win32 {

namespace {

// The message that brings an address change to the main thread.
constexpr UINT kNetworkChanged = WM_APP + 1;

bool IsLoopback(const SOCKADDR_INET& Address)
{
    if (Address.si_family == AF_INET)
        return Address.Ipv4.sin_addr.S_un.S_un_b.s_b1 == 127;
    if (Address.si_family == AF_INET6) {
        // ::1
        const UCHAR* bytes = Address.Ipv6.sin6_addr.u.Byte;
        for (int i = 0; i < 15; ++i)
            if (bytes[i])
                return false;
        return bytes[15] == 1;
    }
    return false;
}

class SystemWatch final : public backend::SystemWatchPeer, public Window {
public:
    SystemWatch()
        : window_(CreateObjectWindow(*this, WindowClass(L"RuriveSystemWatch"), WS_POPUP, 0, nullptr))
    {
        if (!window_)
            throw EOutOfResources("Cannot create the system watch's window");
        // Where the system has no such notification, the watch only hears
        // of waking up.
        if (NotifyUnicastIpAddressChange(AF_UNSPEC, AddressChanged, static_cast<backend::SystemWatchPeer*>(this),
                                         FALSE, &notification_) != NO_ERROR)
            notification_ = nullptr;
    }

    ~SystemWatch() override
    {
        // Returns once no call of the system's is under way; a change it
        // posted before then dies with the window.
        if (notification_)
            CancelMibChangeNotify2(notification_);
    }

    // On the system's thread.
    void Changed()
    {
        if (InterlockedExchange(&posted_, 1) == 0)
            PostMessageW(window_.get(), kNetworkChanged, 0, 0);
    }

    LRESULT WindowProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) override
    {
        switch (Msg) {
        case WM_POWERBROADCAST:
            // Sent on every wake-up, whether or not a user is there; a
            // user's input then adds PBT_APMRESUMESUSPEND for the same one.
            if (W == PBT_APMRESUMEAUTOMATIC && OnResumed)
                OnResumed();
            return TRUE;
        case kNetworkChanged:
            InterlockedExchange(&posted_, 0);
            if (OnNetworkUp)
                OnNetworkUp();
            return 0;
        default:
            return DefWindowProcW(Wnd, Msg, W, L);
        }
    }

private:
    UniqueWindow window_;
    HANDLE notification_ = nullptr;
    LONG posted_ = 0;  // a change is on its way to the main thread
};

}  // namespace

void WINAPI AddressChanged(void* Context, MIB_UNICASTIPADDRESS_ROW* Row, MIB_NOTIFICATION_TYPE Type)
{
    if (!Context || !Row || (Type != MibAddInstance && Type != MibParameterNotification) || IsLoopback(Row->Address))
        return;
    static_cast<SystemWatch*>(static_cast<backend::SystemWatchPeer*>(Context))->Changed();
}

}  // namespace win32

std::unique_ptr<backend::SystemWatchPeer> backend::CreateSystemWatchPeer()
{
    return std::make_unique<win32::SystemWatch>();
}
