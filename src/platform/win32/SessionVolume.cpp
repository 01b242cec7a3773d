// The process's audio session volume on the default output, which follows
// the default output from device to device and is held there.
#include "SessionVolume.h"

namespace win32 {

namespace {

// The messages that bring the system's news to the main thread.
constexpr UINT kDefaultOutputChanged = WM_APP + 1;
constexpr UINT kSessionVolumeChanged = WM_APP + 2;

// The context the program's own changes of the session's volume carry:
// the session's listeners hear of them too.
// {f0864694-8604-477b-8a3a-fa40adb46882}
constexpr GUID kOwnChange = {0xf0864694, 0x8604, 0x477b, {0x8a, 0x3a, 0xfa, 0x40, 0xad, 0xb4, 0x68, 0x82}};

// A message to a window of the main thread, posted from any thread once
// until the window has taken it.
class PostedOnce {
public:
    PostedOnce(HWND Target, UINT Message) : target_(Target), message_(Message) {}
    void Post()
    {
        HWND target = static_cast<HWND>(InterlockedCompareExchangePointer(&target_, nullptr, nullptr));
        if (target && InterlockedExchange(&posted_, 1) == 0)
            PostMessageW(target, message_, 0, 0);
    }
    void Taken() { InterlockedExchange(&posted_, 0); }
    // From now on nothing is posted.
    void Forget() { InterlockedExchangePointer(&target_, nullptr); }

private:
    void* volatile target_;
    const UINT message_;
    LONG posted_ = 0;
};

}  // namespace

// The system's calls about its endpoints, on a thread of the system's. The
// session that sounds is on the console role's default render device: the
// system's high-level audio APIs (Media Foundation, through which the
// control plays, DirectSound, the wave functions) play on it and move their
// streams to its new default. The calls may neither wait nor register or
// unregister.
class SessionVolume::Listener final : public CountedObject<IMMNotificationClient> {
public:
    explicit Listener(HWND Target) : news_(Target, kDefaultOutputChanged) {}
    PostedOnce& News() { return news_; }

    STDMETHODIMP QueryInterface(REFIID Iid, void** Out) override
    {
        return Provide(Iid, {__uuidof(IMMNotificationClient)}, Out);
    }
    STDMETHODIMP OnDefaultDeviceChanged(EDataFlow Flow, ERole Role, LPCWSTR) override
    {
        if (Flow == eRender && Role == eConsole)
            news_.Post();
        return S_OK;
    }
    STDMETHODIMP OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    STDMETHODIMP OnDeviceAdded(LPCWSTR) override { return S_OK; }
    STDMETHODIMP OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    STDMETHODIMP OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

private:
    PostedOnce news_;
};

// The session's events, on a thread of the system's: a change of its volume
// that the program did not make goes to the main thread.
class SessionVolume::Watcher final : public CountedObject<IAudioSessionEvents> {
public:
    explicit Watcher(HWND Target) : news_(Target, kSessionVolumeChanged) {}
    PostedOnce& News() { return news_; }

    STDMETHODIMP QueryInterface(REFIID Iid, void** Out) override
    {
        return Provide(Iid, {__uuidof(IAudioSessionEvents)}, Out);
    }
    STDMETHODIMP OnSimpleVolumeChanged(float, BOOL, LPCGUID Context) override
    {
        if (!Context || *Context != kOwnChange)
            news_.Post();
        return S_OK;
    }
    STDMETHODIMP OnDisplayNameChanged(LPCWSTR, LPCGUID) override { return S_OK; }
    STDMETHODIMP OnIconPathChanged(LPCWSTR, LPCGUID) override { return S_OK; }
    STDMETHODIMP OnChannelVolumeChanged(DWORD, float[], DWORD, LPCGUID) override { return S_OK; }
    STDMETHODIMP OnGroupingParamChanged(LPCGUID, LPCGUID) override { return S_OK; }
    STDMETHODIMP OnStateChanged(AudioSessionState) override { return S_OK; }
    STDMETHODIMP OnSessionDisconnected(AudioSessionDisconnectReason) override { return S_OK; }

private:
    PostedOnce news_;
};

SessionVolume::SessionVolume()
    : window_(CreateObjectWindow(*this, WindowClass(L"RuriveSessionVolume"), 0, 0, HWND_MESSAGE))
{
    if (!window_)
        throw EOutOfResources("Cannot create the session volume's window");
    watcher_ = ComPtr<Watcher>::Adopt(new Watcher(window_.get()));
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
    Drop();
    // A call already under way posts nothing more; a message posted before
    // goes with the window.
    watcher_->News().Forget();
    if (listener_) {
        devices_->UnregisterEndpointNotificationCallback(listener_.Get());
        listener_->News().Forget();
    }
}

bool SessionVolume::Set(float Level)
{
    level_ = Level;
    return Apply();
}

void SessionVolume::Find()
{
    // The process's default session (GUID_NULL, not shared with other
    // processes) on the default output.
    ComPtr<IMMDevice> device;
    ComPtr<IAudioSessionManager> sessions;
    if (!devices_ || FAILED(devices_->GetDefaultAudioEndpoint(eRender, eConsole, device.Receive())) || !device ||
        FAILED(device->Activate(__uuidof(IAudioSessionManager), CLSCTX_INPROC_SERVER, nullptr,
                                sessions.ReceiveVoid())) ||
        !sessions || FAILED(sessions->GetSimpleAudioVolume(nullptr, FALSE, session_.Receive())) || !session_) {
        session_.Reset();
        return;
    }
    applied_.reset();
    // Where the session's events cannot be had, the level is still set.
    if (SUCCEEDED(sessions->GetAudioSessionControl(nullptr, 0, control_.Receive())) && control_ &&
        FAILED(control_->RegisterAudioSessionNotification(watcher_.Get())))
        control_.Reset();
}

void SessionVolume::Drop()
{
    if (control_)
        control_->UnregisterAudioSessionNotification(watcher_.Get());
    control_.Reset();
    session_.Reset();
}

bool SessionVolume::Apply()
{
    if (!level_)
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!session_)
            Find();
        if (!session_)
            return false;
        if (applied_ == level_)
            return true;
        if (SUCCEEDED(session_->SetMasterVolume(*level_, &kOwnChange))) {
            applied_ = level_;
            return true;
        }
        // The device has gone (or was reconfigured) before the system's word
        // of a new default came: the default output's session anew.
        Drop();
    }
    return false;
}

void SessionVolume::HoldDown()
{
    float now = 0;
    // (A system that keeps volumes on a coarser scale may read back a hair
    // above what was set.)
    if (!session_ || !level_ || FAILED(session_->GetMasterVolume(&now)) || now <= *level_ + 0.001f)
        return;
    if (SUCCEEDED(session_->SetMasterVolume(*level_, &kOwnChange)))
        applied_ = level_;
}

LRESULT SessionVolume::WindowProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L)
{
    switch (Msg) {
    case kDefaultOutputChanged:
        if (listener_)
            listener_->News().Taken();
        // The sound now plays on the new default's session, whatever volume
        // the system kept for it.
        Drop();
        Apply();
        return 0;
    case kSessionVolumeChanged:
        watcher_->News().Taken();
        HoldDown();
        return 0;
    default:
        return DefWindowProcW(Wnd, Msg, W, L);
    }
}

}  // namespace win32
