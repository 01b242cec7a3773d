// The volume of the program's own sound on the sound server (PulseAudio, or
// PipeWire speaking its protocol): every playback stream of this process
// and of the engine's page processes held at or below a limit, as each
// stream comes, and whenever anyone turns it up.
#pragma once

#include <pulse/context.h>
#include <pulse/glib-mainloop.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>

#include <cstdint>
#include <deque>
#include <map>

namespace backend::gtk {

class StreamVolume {
public:
    // Marks the streams of this run of the program from now on: the
    // engine's page processes started later carry the mark.
    StreamVolume();
    ~StreamVolume();
    StreamVolume(const StreamVolume&) = delete;
    StreamVolume& operator=(const StreamVolume&) = delete;

    // Limit: 0 to 1 of full amplitude; 1 gives each stream back the volume
    // it last asked for itself. Connects to the server on the first limit
    // below 1, and again after the server went away.
    void SetLimit(double Limit);

private:
    // A stream's own wish (the page's player sets it through the engine)
    // and the volumes last set here. The engine hears each volume set here
    // and may hand it back, a little rounded and late: a volume near one of
    // them is that echo, not a wish.
    struct Stream {
        pa_volume_t Wish = PA_VOLUME_NORM;
        std::deque<pa_volume_t> Set;  // the latest last
        bool Echo(pa_volume_t Volume) const;
    };
    static constexpr size_t kRemembered = 16;

    void Connect();
    void Disconnect();
    void Enforce(const pa_sink_input_info& Info);
    void EnforceAll();
    static bool Ours(const pa_proplist* Properties);
    static void OnState(pa_context* Context, void* Self);
    static void OnEvent(pa_context* Context, pa_subscription_event_type_t Type, uint32_t Index, void* Self);
    static void OnInfo(pa_context* Context, const pa_sink_input_info* Info, int End, void* Self);

    pa_glib_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    double limit_ = 1.0;
    std::map<uint32_t, Stream> streams_;
};

}  // namespace backend::gtk
