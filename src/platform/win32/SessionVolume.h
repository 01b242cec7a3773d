// The volume of the process's own audio session (ISimpleAudioVolume) on the
// default output, never the device's. Windows keeps a session of the
// process on each device, with a volume of its own that it remembers across
// runs. When another device becomes the default output (headphones plugged
// in), the system moves the program's sound there, into the process's
// session on that device: the level set last is set on that session too.
// Whoever else turns the session up past that level (the system's volume
// mixer, or the engine for a page's player) sees it turned back down.
// Only the backend and its tests include it.
#pragma once

#include "ComObject.h"
#include "Win32.h"

#include <audioclient.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <optional>

namespace win32 {

class SessionVolume final : public Window {
public:
    // Finds the system's audio endpoints (the enumerator class, as
    // CoCreateInstance makes it) and listens for a new default output. The
    // thread's apartment must be entered.
    SessionVolume();
    ~SessionVolume() override;
    SessionVolume(const SessionVolume&) = delete;
    SessionVolume& operator=(const SessionVolume&) = delete;

    // Sets the session's volume to Level (0 to 1) now and on every default
    // output that comes later, and holds it there; false when there is no
    // output to set it on now.
    bool Set(float Level);

    LRESULT WindowProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) override;

private:
    class Listener;
    class Watcher;
    bool Apply();
    // The session on the default output, watched; or none.
    void Find();
    void Drop();
    // Turns the session back down to the level when it is above it.
    void HoldDown();

    UniqueWindow window_;
    ComPtr<IMMDeviceEnumerator> devices_;
    ComPtr<Listener> listener_;
    ComPtr<Watcher> watcher_;
    // The session on the default output as found last, and the level set
    // on it there.
    ComPtr<ISimpleAudioVolume> session_;
    ComPtr<IAudioSessionControl> control_;
    std::optional<float> applied_;
    std::optional<float> level_;
};

}  // namespace win32
