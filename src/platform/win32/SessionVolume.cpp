// The process's audio session volume on the default output, which follows
// the default output from device to device.
#include "SessionVolume.h"

#include <audiopolicy.h>

namespace win32 {

namespace {

// The message that brings the news of a new default output to the main
// thread.
constexpr UINT kDefaultOutputChanged = WM_APP + 1;

// The process's default session (GUID_NULL, not shared with other
// processes) on the console role's default render device. That role is the
// one that sounds: the system's high-level audio APIs (Media Foundation,
// through which the control plays, DirectSound, the wave functions) play
// on it and move their streams to its new default. Null when there is no
// output or no session.
ComPtr<ISimpleAudioVolume> DefaultSession(IMMDeviceEnumerator* Devices)
{
    ComPtr<IMMDevice> device;
    ComPtr<IAudioSessionManager> sessions;
    ComPtr<ISimpleAudioVolume> volume;
    if (!Devices || FAILED(Devices->GetDefaultAudioEndpoint(eRender, eConsole, device.Receive())) || !device ||
        FAILED(device->Activate(__uuidof(IAudioSessionManager), CLSCTX_INPROC_SERVER, nullptr,
                                sessions.ReceiveVoid())) ||
        !sessions || FAILED(sessions->GetSimpleAudioVolume(nullptr, FALSE, volume.Receive())))
        return {};
    return volume;
}

}  // namespace

// The system's calls about its endpoints, on a thread of the system's: a
// new default for the console role is posted to the main thread, once for
// all the calls that come before it gets there. The calls may neither
// wait nor register or unregister.
class SessionVolume::Listener final : public CountedObject<IMMNotificationClient> {
public:
    explicit Listener(HWND Target) : target_(Target) {}
    // From now on nothing is posted.
    void Forget() { InterlockedExchangePointer(&target_, nullptr); }
    // The main thread has taken what was posted.
    void Taken() { InterlockedExchange(&posted_, 0); }

    STDMETHODIMP QueryInterface(REFIID Iid, void** Out) override
    {
        return Provide(Iid, {__uuidof(IMMNotificationClient)}, Out);
    }
    STDMETHODIMP OnDefaultDeviceChanged(EDataFlow Flow, ERole Role, LPCWSTR) override
    {
        if (Flow != eRender || Role != eConsole)
            return S_OK;
        HWND target = static_cast<HWND>(InterlockedCompareExchangePointer(&target_, nullptr, nullptr));
        if (target && InterlockedExchange(&posted_, 1) == 0)
            PostMessageW(target, kDefaultOutputChanged, 0, 0);
        return S_OK;
    }
    STDMETHODIMP OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    STDMETHODIMP OnDeviceAdded(LPCWSTR) override { return S_OK; }
    STDMETHODIMP OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    STDMETHODIMP OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

private:
    void* volatile target_;
    LONG posted_ = 0;
};

SessionVolume::SessionVolume()
    : window_(CreateObjectWindow(*this, WindowClass(L"RuriveSessionVolume"), 0, 0, HWND_MESSAGE))
{
    if (!window_)
        throw EOutOfResources("Cannot create the session volume's window");
    // Without the system's endpoints (no audio service) there is nothing to
    // set: every Set says so.
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IMMDeviceEnumerator), devices_.ReceiveVoid())))
        return;
    listener_ = ComPtr<Listener>::Adopt(new Listener(window_.get()));
    if (FAILED(devices_->RegisterEndpointNotificationCallback(listener_.Get())))
        listener_.Reset();
}

SessionVolume::~SessionVolume()
{
    if (listener_) {
        devices_->UnregisterEndpointNotificationCallback(listener_.Get());
        // A call already under way posts nothing more; one posted before
        // goes with the window.
        listener_->Forget();
    }
}

bool SessionVolume::Set(float Level)
{
    level_ = Level;
    return Apply();
}

bool SessionVolume::Apply()
{
    if (!level_)
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!session_) {
            session_ = DefaultSession(devices_.Get());
            applied_.reset();
        }
        if (!session_)
            return false;
        if (applied_ == level_)
            return true;
        if (SUCCEEDED(session_->SetMasterVolume(*level_, nullptr))) {
            applied_ = level_;
            return true;
        }
        // The device has gone (or was reconfigured) before the system's word
        // of a new default came: the default output's session anew.
        session_.Reset();
    }
    return false;
}

LRESULT SessionVolume::WindowProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L)
{
    if (Msg != kDefaultOutputChanged)
        return DefWindowProcW(Wnd, Msg, W, L);
    if (listener_)
        listener_->Taken();
    // The sound now plays on the new default's session, whatever volume the
    // system kept for it.
    session_.Reset();
    Apply();
    return 0;
}

}  // namespace win32
