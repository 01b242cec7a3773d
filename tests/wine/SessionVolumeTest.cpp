// The volume ceiling and the sleep timer's fade on Windows: the volume of
// the process's own audio session on the default output, which is a
// session of that one device. Wine's test prefix has no audio endpoint (and
// its audio layer opens a new session for every request), so a stand-in
// for the system's endpoints takes the place of the system's enumerator
// class while a test runs: the view makes it as it makes the system's, and
// the stand-in records every volume set on each device's session and calls
// the view's notification of a new default output from a thread of its own,
// as the system does.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "StationView.h"

#include <audioclient.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>

namespace {

using namespace control;
using namespace std::chrono_literals;

// What one device's session of this process was set to.
struct VolumeSet {
    float Level;
    DWORD Thread;
};

class AudioSystem;

// The objects live as long as the stand-in system; their counts are not kept.
template <class I>
class Fixed : public I {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

protected:
    HRESULT Answer(REFIID Iid, REFIID Own, void** Out)
    {
        if (!Out)
            return E_POINTER;
        if (Iid == IID_IUnknown || Iid == Own) {
            *Out = static_cast<I*>(this);
            return S_OK;
        }
        *Out = nullptr;
        return E_NOINTERFACE;
    }
};

// One render device of the stand-in system, with this process's default
// session on it.
class Device final : public Fixed<IMMDevice> {
public:
    explicit Device(std::wstring Id) : id_(std::move(Id)) {}

    const std::wstring& Id() const { return id_; }
    bool Present = true;
    // The session's volume now, and what the program set it to.
    float Level = 1.0f;
    std::vector<VolumeSet> Sets;
    // Who listens to the session's events.
    std::vector<IAudioSessionEvents*> Watchers;
    // Sessions asked for other than the process's default one.
    int OtherSessions = 0;

    std::vector<float> Levels() const
    {
        std::vector<float> levels;
        for (const VolumeSet& s : Sets)
            levels.push_back(s.Level);
        return levels;
    }

    // IMMDevice
    STDMETHODIMP QueryInterface(REFIID Iid, void** Out) override { return Answer(Iid, __uuidof(IMMDevice), Out); }
    STDMETHODIMP Activate(REFIID Iid, DWORD, PROPVARIANT*, void** Out) override
    {
        if (!Present)
            return AUDCLNT_E_DEVICE_INVALIDATED;
        return sessions_.QueryInterface(Iid, Out);
    }
    STDMETHODIMP OpenPropertyStore(DWORD, IPropertyStore**) override { return E_NOTIMPL; }
    STDMETHODIMP GetId(LPWSTR* Out) override
    {
        const size_t bytes = (id_.size() + 1) * sizeof(wchar_t);
        *Out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!*Out)
            return E_OUTOFMEMORY;
        CopyMemory(*Out, id_.c_str(), bytes);
        return S_OK;
    }
    STDMETHODIMP GetState(DWORD* State) override
    {
        *State = Present ? DEVICE_STATE_ACTIVE : DEVICE_STATE_UNPLUGGED;
        return S_OK;
    }

private:
    // The process's default session: set from this process's thread, it
    // takes the level; on a device that has gone it fails, as the system's.
    class Volume final : public Fixed<ISimpleAudioVolume> {
    public:
        explicit Volume(Device& Of) : of_(Of) {}
        STDMETHODIMP QueryInterface(REFIID Iid, void** Out) override
        {
            return Answer(Iid, __uuidof(ISimpleAudioVolume), Out);
        }
        STDMETHODIMP SetMasterVolume(float Level, LPCGUID) override
        {
            if (!of_.Present)
                return AUDCLNT_E_DEVICE_INVALIDATED;
            if (Level < 0 || Level > 1)
                return E_INVALIDARG;
            of_.Sets.push_back({Level, GetCurrentThreadId()});
            of_.Level = Level;
            return S_OK;
        }
        STDMETHODIMP GetMasterVolume(float* Level) override
        {
            *Level = of_.Level;
            return of_.Present ? S_OK : AUDCLNT_E_DEVICE_INVALIDATED;
        }
        STDMETHODIMP SetMute(BOOL, LPCGUID) override { return E_NOTIMPL; }
        STDMETHODIMP GetMute(BOOL*) override { return E_NOTIMPL; }

    private:
        Device& of_;
    };
    // The session's control, as far as its events go.
    class Control final : public Fixed<IAudioSessionControl> {
    public:
        explicit Control(Device& Of) : of_(Of) {}
        STDMETHODIMP QueryInterface(REFIID Iid, void** Out) override
        {
            return Answer(Iid, __uuidof(IAudioSessionControl), Out);
        }
        STDMETHODIMP GetState(AudioSessionState*) override { return E_NOTIMPL; }
        STDMETHODIMP GetDisplayName(LPWSTR*) override { return E_NOTIMPL; }
        STDMETHODIMP SetDisplayName(LPCWSTR, LPCGUID) override { return E_NOTIMPL; }
        STDMETHODIMP GetIconPath(LPWSTR*) override { return E_NOTIMPL; }
        STDMETHODIMP SetIconPath(LPCWSTR, LPCGUID) override { return E_NOTIMPL; }
        STDMETHODIMP GetGroupingParam(GUID*) override { return E_NOTIMPL; }
        STDMETHODIMP SetGroupingParam(LPCGUID, LPCGUID) override { return E_NOTIMPL; }
        STDMETHODIMP RegisterAudioSessionNotification(IAudioSessionEvents* Events) override
        {
            if (!Events)
                return E_POINTER;
            of_.Watchers.push_back(Events);
            return S_OK;
        }
        STDMETHODIMP UnregisterAudioSessionNotification(IAudioSessionEvents* Events) override
        {
            for (auto it = of_.Watchers.begin(); it != of_.Watchers.end(); ++it)
                if (*it == Events) {
                    of_.Watchers.erase(it);
                    return S_OK;
                }
            return E_INVALIDARG;
        }

    private:
        Device& of_;
    };
    class Sessions final : public Fixed<IAudioSessionManager> {
    public:
        explicit Sessions(Device& Of) : of_(Of), volume_(Of), control_(Of) {}
        STDMETHODIMP QueryInterface(REFIID Iid, void** Out) override
        {
            return Answer(Iid, __uuidof(IAudioSessionManager), Out);
        }
        STDMETHODIMP GetAudioSessionControl(LPCGUID Session, DWORD, IAudioSessionControl** Out) override
        {
            if (!of_.Present)
                return AUDCLNT_E_DEVICE_INVALIDATED;
            if (Session && *Session != GUID_NULL)
                ++of_.OtherSessions;
            return control_.QueryInterface(__uuidof(IAudioSessionControl), reinterpret_cast<void**>(Out));
        }
        STDMETHODIMP GetSimpleAudioVolume(LPCGUID Session, DWORD CrossProcess, ISimpleAudioVolume** Out) override
        {
            if (!of_.Present)
                return AUDCLNT_E_DEVICE_INVALIDATED;
            if ((Session && *Session != GUID_NULL) || CrossProcess)
                ++of_.OtherSessions;
            return volume_.QueryInterface(__uuidof(ISimpleAudioVolume), reinterpret_cast<void**>(Out));
        }

    private:
        Device& of_;
        Volume volume_;
        Control control_;
    };

    std::wstring id_;
    Sessions sessions_{*this};
};

// The system's endpoints: the devices, the default render device of each
// role, and the notification clients registered with it; made through its
// class as the system's enumerator is.
class AudioSystem final : public Fixed<IMMDeviceEnumerator> {
public:
    AudioSystem()
    {
        if (FAILED(CoRegisterClassObject(__uuidof(MMDeviceEnumerator), &factory_, CLSCTX_INPROC_SERVER,
                                         REGCLS_MULTIPLEUSE, &cookie_)))
            throw std::runtime_error("the stand-in's class could not be registered");
    }
    ~AudioSystem() { CoRevokeClassObject(cookie_); }

    Device& Add(const std::wstring& Id) { return devices_.emplace_back(Id); }
    // Makes Output (or none) the default of Role, without a word yet.
    void SetDefault(ERole Role, Device* Output) { defaults_[Role] = Output; }
    size_t Clients() const { return clients_.size(); }

    // The system's word that the default render device of each of Roles is
    // now Output (none: no device can take the role), on a thread of the
    // system's; returns once every client has been told.
    void Announce(Device* Output, std::vector<ERole> Roles = {eConsole, eMultimedia, eCommunications})
    {
        for (ERole role : Roles)
            defaults_[role] = Output;
        Call call{clients_, Roles, Output ? Output->Id().c_str() : nullptr};
        HANDLE thread = CreateThread(nullptr, 0, Tell, &call, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }

    // Someone else (the system's volume mixer) sets Output's session of
    // the process to Level; the system tells the session's listeners on a
    // thread of its own and returns once they have been told.
    void Change(Device& Output, float Level)
    {
        // {5f0bd5e3-2c4a-4a7e-9d2c-3f1f6b0e8a11}: the mixer's own context.
        static const GUID mixer = {0x5f0bd5e3, 0x2c4a, 0x4a7e, {0x9d, 0x2c, 0x3f, 0x1f, 0x6b, 0x0e, 0x8a, 0x11}};
        Output.Level = Level;
        VolumeNews news{Output.Watchers, Level, &mixer};
        HANDLE thread = CreateThread(nullptr, 0, TellChange, &news, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }

    // IMMDeviceEnumerator
    STDMETHODIMP QueryInterface(REFIID Iid, void** Out) override
    {
        return Answer(Iid, __uuidof(IMMDeviceEnumerator), Out);
    }
    STDMETHODIMP EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**) override { return E_NOTIMPL; }
    STDMETHODIMP GetDefaultAudioEndpoint(EDataFlow Flow, ERole Role, IMMDevice** Out) override
    {
        *Out = nullptr;
        const auto found = defaults_.find(Role);
        if (Flow != eRender || found == defaults_.end() || !found->second)
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        *Out = found->second;
        return S_OK;
    }
    STDMETHODIMP GetDevice(LPCWSTR Id, IMMDevice** Out) override
    {
        for (Device& d : devices_)
            if (Id && d.Id() == Id) {
                *Out = &d;
                return S_OK;
            }
        *Out = nullptr;
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    STDMETHODIMP RegisterEndpointNotificationCallback(IMMNotificationClient* Client) override
    {
        if (!Client)
            return E_POINTER;
        clients_.push_back(Client);
        return S_OK;
    }
    STDMETHODIMP UnregisterEndpointNotificationCallback(IMMNotificationClient* Client) override
    {
        for (auto it = clients_.begin(); it != clients_.end(); ++it)
            if (*it == Client) {
                clients_.erase(it);
                return S_OK;
            }
        return E_INVALIDARG;
    }

private:
    struct Call {
        std::vector<IMMNotificationClient*> Clients;
        std::vector<ERole> Roles;
        const wchar_t* Id;
    };
    static DWORD WINAPI Tell(void* What)
    {
        auto* call = static_cast<Call*>(What);
        for (ERole role : call->Roles)
            for (IMMNotificationClient* client : call->Clients)
                client->OnDefaultDeviceChanged(eRender, role, call->Id);
        return 0;
    }

    struct VolumeNews {
        std::vector<IAudioSessionEvents*> Watchers;
        float Level;
        const GUID* Context;
    };
    static DWORD WINAPI TellChange(void* What)
    {
        auto* change = static_cast<VolumeNews*>(What);
        for (IAudioSessionEvents* watcher : change->Watchers)
            watcher->OnSimpleVolumeChanged(change->Level, FALSE, change->Context);
        return 0;
    }

    class Factory final : public Fixed<IClassFactory> {
    public:
        explicit Factory(AudioSystem& System) : system_(System) {}
        STDMETHODIMP QueryInterface(REFIID Iid, void** Out) override
        {
            return Answer(Iid, IID_IClassFactory, Out);
        }
        STDMETHODIMP CreateInstance(IUnknown* Outer, REFIID Iid, void** Out) override
        {
            if (Outer)
                return CLASS_E_NOAGGREGATION;
            return system_.QueryInterface(Iid, Out);
        }
        STDMETHODIMP LockServer(BOOL) override { return S_OK; }

    private:
        AudioSystem& system_;
    };

    std::deque<Device> devices_;
    std::map<ERole, Device*> defaults_;
    std::vector<IMMNotificationClient*> clients_;
    Factory factory_{*this};
    DWORD cookie_ = 0;
};

// The station view with the stand-in system in place from before the view
// exists (its ceiling is set as it starts): speakers are the default output
// and headphones are there to be plugged in.
class SessionVolume : public StationView {
protected:
    void SetUp() override
    {
        StationView::SetUp();
        system = std::make_unique<AudioSystem>();
        speakers = &system->Add(L"{0.0.0.00000000}.{speakers}");
        headphones = &system->Add(L"{0.0.0.00000000}.{headphones}");
        for (ERole role : {eConsole, eMultimedia, eCommunications})
            system->SetDefault(role, speakers);
        MakeView();
    }
    void TearDown() override
    {
        view.reset();
        EXPECT_EQ(system->Clients(), 0u) << "a notification client of the view's is still registered";
        EXPECT_TRUE(speakers->Watchers.empty() && headphones->Watchers.empty()) << "a session is still watched";
        system.reset();
        StationView::TearDown();
    }
    // Every level Output's session was set to came on the main thread
    // (the session's volume is the view's, not the system thread's).
    static void ExpectOnTheMainThread(const Device& Output)
    {
        for (const VolumeSet& s : Output.Sets)
            EXPECT_EQ(s.Thread, GetCurrentThreadId()) << "level " << s.Level;
    }
    static bool LastIs(const Device& Output, double Level)
    {
        return !Output.Sets.empty() && std::abs(Output.Sets.back().Level - Level) < 1e-4;
    }

    std::unique_ptr<AudioSystem> system;
    Device* speakers = nullptr;
    Device* headphones = nullptr;
};

// Steps of a listening session on one machine, each with the level every
// device's session must hold afterwards.
TEST_F(SessionVolume, TheCeilingIsOnTheDefaultOutputsOwnSessionAndFollowsEveryNewDefault)
{
    ASSERT_TRUE(LastIs(*speakers, view->Limits()->Limit())) << "the ceiling is set as the view starts";
    EXPECT_TRUE(headphones->Sets.empty());

    Peer().SetVolumeLimit(0.4);
    EXPECT_TRUE(LastIs(*speakers, 0.4));
    EXPECT_TRUE(headphones->Sets.empty()) << "another device's session";

    // Headphones plugged in: the system makes them the default of every
    // role and says so on its own thread; the view's session there, with
    // whatever volume the system kept for it, takes the ceiling.
    system->Announce(headphones);
    EXPECT_TRUE(headphones->Sets.empty()) << "set on the system's thread, not the view's";
    EXPECT_TRUE(PumpUntil([&] { return LastIs(*headphones, 0.4); }, 10s)) << "the new default's session";
    const size_t onHeadphones = headphones->Sets.size();
    Peer().SetVolumeLimit(0.6);
    EXPECT_TRUE(LastIs(*headphones, 0.6));
    EXPECT_TRUE(LastIs(*speakers, 0.4)) << "the old default's session is left as it was";
    EXPECT_EQ(headphones->Sets.size(), onHeadphones + 1);

    // Pulled out: the device is gone before the system's word arrives; a
    // level set then reaches the speakers, the default again.
    headphones->Present = false;
    for (ERole role : {eConsole, eMultimedia, eCommunications})
        system->SetDefault(role, speakers);
    Peer().SetVolumeLimit(0.8);
    EXPECT_TRUE(LastIs(*speakers, 0.8));
    const size_t onSpeakers = speakers->Sets.size();
    system->Announce(speakers);
    EXPECT_TRUE(PumpUntil([&] { return speakers->Sets.size() > onSpeakers; }, 10s));
    EXPECT_TRUE(LastIs(*speakers, 0.8));

    // No output at all for a while: the ceiling chosen then holds on the
    // next output that comes.
    speakers->Present = false;
    system->Announce(nullptr);
    Peer().SetVolumeLimit(0.4);
    headphones->Present = true;
    system->Announce(headphones);
    EXPECT_TRUE(PumpUntil([&] { return LastIs(*headphones, 0.4); }, 10s));

    for (const Device* d : {speakers, headphones}) {
        ExpectOnTheMainThread(*d);
        EXPECT_EQ(d->OtherSessions, 0) << "only the process's default session, not a shared one";
    }
}

// The ceiling holds whatever else turns the session up (the system's volume
// mixer, or the engine, should it set the session's volume for a page's
// player): once the system says so, the session is turned back down. A
// level below the ceiling stays as it was set.
TEST_F(SessionVolume, ASessionTurnedUpPastTheCeilingIsTurnedBackDown)
{
    Peer().SetVolumeLimit(0.4);
    const size_t sets = speakers->Sets.size();
    system->Change(*speakers, 1.0f);
    EXPECT_EQ(speakers->Sets.size(), sets) << "set on the system's thread";
    EXPECT_TRUE(PumpUntil([&] { return LastIs(*speakers, 0.4) && speakers->Sets.size() == sets + 1; }, 10s));

    // Turned down below the ceiling, then the default output changes: the
    // news of the two come in that order and are taken in that order.
    system->Change(*speakers, 0.2f);
    system->Announce(headphones);
    EXPECT_TRUE(PumpUntil([&] { return LastIs(*headphones, 0.4); }, 10s));
    EXPECT_EQ(speakers->Level, 0.2f);
    EXPECT_EQ(speakers->Sets.size(), sets + 1);
    EXPECT_TRUE(speakers->Watchers.empty()) << "the old default's session is no longer the one that sounds";

    // The new default's session is watched in its turn.
    system->Change(*headphones, 0.9f);
    EXPECT_TRUE(PumpUntil([&] { return LastIs(*headphones, 0.4) && headphones->Level < 0.5f; }, 10s));
    ExpectOnTheMainThread(*speakers);
    ExpectOnTheMainThread(*headphones);
}

// The program's sound goes where the high-level audio APIs send it, the
// console role's default device: where a system sets the multimedia role
// apart, the session that sounds is still the console default's.
TEST_F(SessionVolume, TheConsoleRolesDefaultIsTheOneThatSounds)
{
    Device& other = system->Add(L"{0.0.0.00000000}.{hdmi}");
    system->Announce(&other, {eMultimedia});
    // The word on the console role comes after, and is taken after it.
    const size_t before = speakers->Sets.size();
    system->Announce(speakers, {eConsole});
    EXPECT_TRUE(PumpUntil([&] { return speakers->Sets.size() > before; }, 10s));
    Peer().SetVolumeLimit(0.6);
    EXPECT_TRUE(LastIs(*speakers, 0.6));
    EXPECT_TRUE(other.Sets.empty());
}

// The fade's levels and the silence after it go to the session that sounds
// now, also when the default output changes in the middle of the fade: the
// new default's session gets the fade's level at once, not the ceiling.
TEST_F(SessionVolume, TheSleepTimersFadeAndSilenceFollowANewDefaultOutput)
{
    auto now = std::chrono::steady_clock::now();
    view->SetClock([&] { return now; }, 0);
    const double ceiling = view->Limits()->Ceiling() / 100.0;
    view->Limits()->Sleep(15);
    now += 15min - 15s;  // half way through the fade
    const double halfWay = ceiling * TListeningLimits::FadeGain(15s);
    ASSERT_LT(halfWay, ceiling);
    EXPECT_TRUE(PumpUntil([&] { return LastIs(*speakers, halfWay); }, 10s));

    system->Announce(headphones);
    EXPECT_TRUE(PumpUntil([&] { return LastIs(*headphones, halfWay); }, 10s)) << "the fade's level, not the ceiling";
    EXPECT_FALSE(view->Sound().Paused());

    now += 20s;  // past the end
    EXPECT_TRUE(PumpUntil([&] { return LastIs(*headphones, 0.0) && view->Sound().Paused(); }, 10s));
    EXPECT_TRUE(LastIs(*speakers, halfWay)) << "the old default's session is left as it was";
    for (const Device* d : {speakers, headphones}) {
        ExpectOnTheMainThread(*d);
        for (const VolumeSet& s : d->Sets)
            EXPECT_LE(s.Level, ceiling + 1e-4) << "never above the ceiling";
    }
}

}  // namespace
