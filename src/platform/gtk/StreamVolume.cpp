#include "StreamVolume.h"

#include <pulse/proplist.h>
#include <pulse/volume.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace backend::gtk {

namespace {

// The parent of Pid, from the kernel; 0 when it cannot be told.
pid_t ParentOf(pid_t Pid)
{
    std::ifstream in("/proc/" + std::to_string(Pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    char state = 0;
    int parent = 0;
    return std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 ? parent : 0;
}

// A property the sound server's client library adds to every stream of a
// process that has it in its environment (as PULSE_PROP_OVERRIDE_<name>),
// and so to the streams of the engine's page processes, which inherit it.
// Inside the engine's sandbox a page process has a process namespace of its
// own, and the process id its streams carry says nothing about whose it is.
constexpr const char* kRunProperty = "rurive-musicbox.run";

// This run's mark: the process id, and a random number for a process of
// the same id in another namespace.
const std::string& RunMark()
{
    static const std::string mark = std::to_string(getpid()) + "-" + std::to_string(std::random_device()());
    return mark;
}

}  // namespace

StreamVolume::StreamVolume()
{
    setenv((std::string("PULSE_PROP_OVERRIDE_") + kRunProperty).c_str(), RunMark().c_str(), 1);
}

StreamVolume::~StreamVolume()
{
    Disconnect();
}

void StreamVolume::Disconnect()
{
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    if (loop_) {
        pa_glib_mainloop_free(loop_);
        loop_ = nullptr;
    }
    streams_.clear();
}

void StreamVolume::SetLimit(double Limit)
{
    limit_ = std::clamp(Limit, 0.0, 1.0);
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) {
        EnforceAll();
        return;
    }
    if (context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
        return;  // connecting: the limit is enforced once ready
    if (limit_ < 1.0 || !streams_.empty())
        Connect();
}

void StreamVolume::Connect()
{
    Disconnect();
    loop_ = pa_glib_mainloop_new(nullptr);
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Rurive儿歌音乐盒");
    context_ = pa_context_new_with_proplist(pa_glib_mainloop_get_api(loop_), nullptr, properties);
    pa_proplist_free(properties);
    if (!context_)
        return;
    pa_context_set_state_callback(context_, &OnState, this);
    pa_context_set_subscribe_callback(context_, &OnEvent, this);
    // No autospawn: the program never starts a sound server of its own.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        Disconnect();
}

void StreamVolume::OnState(pa_context* Context, void* Self)
{
    auto* self = static_cast<StreamVolume*>(Self);
    switch (pa_context_get_state(Context)) {
    case PA_CONTEXT_READY:
        if (pa_operation* o = pa_context_subscribe(Context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
            pa_operation_unref(o);
        self->EnforceAll();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // Tried again at the next limit; the streams' volumes went with the server.
        self->streams_.clear();
        break;
    default:
        break;
    }
}

void StreamVolume::EnforceAll()
{
    if (pa_operation* o = pa_context_get_sink_input_info_list(context_, &OnInfo, this))
        pa_operation_unref(o);
}

void StreamVolume::OnEvent(pa_context* Context, pa_subscription_event_type_t Type, uint32_t Index, void* Self)
{
    auto* self = static_cast<StreamVolume*>(Self);
    if ((Type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
        return;
    if ((Type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
        self->streams_.erase(Index);
        return;
    }
    if (pa_operation* o = pa_context_get_sink_input_info(Context, Index, &OnInfo, self))
        pa_operation_unref(o);
}

void StreamVolume::OnInfo(pa_context*, const pa_sink_input_info* Info, int End, void* Self)
{
    if (End || !Info)
        return;
    static_cast<StreamVolume*>(Self)->Enforce(*Info);
}

bool StreamVolume::Ours(const pa_proplist* Properties)
{
    if (const char* mark = pa_proplist_gets(Properties, kRunProperty))
        return mark == RunMark();
    // Unmarked: a stream that began before the mark was set.
    const char* id = pa_proplist_gets(Properties, PA_PROP_APPLICATION_PROCESS_ID);
    if (!id)
        return false;
    pid_t pid = static_cast<pid_t>(std::atoi(id));
    const pid_t self = getpid();
    // This process, or one it started (the engine's page processes), or
    // theirs.
    for (int depth = 0; depth < 4 && pid > 1; ++depth) {
        if (pid == self)
            return true;
        pid = ParentOf(pid);
    }
    return false;
}

bool StreamVolume::Stream::Echo(pa_volume_t Volume) const
{
    // Within half a percent of full: the engine's rounding through its own
    // scale and back.
    constexpr pa_volume_t kNear = PA_VOLUME_NORM / 200;
    return std::any_of(Set.begin(), Set.end(), [&](pa_volume_t v) { return (Volume > v ? Volume - v : v - Volume) <= kNear; });
}

void StreamVolume::Enforce(const pa_sink_input_info& Info)
{
    if (!Info.has_volume || !Info.volume_writable || !Ours(Info.proplist))
        return;
    const pa_volume_t now = pa_cvolume_max(&Info.volume);
    auto [it, added] = streams_.try_emplace(Info.index);
    Stream& s = it->second;
    // A volume not set here is the stream's own wish.
    if (added || !s.Echo(now))
        s.Wish = now;
    const pa_volume_t target = limit_ >= 1.0 ? s.Wish : std::min(s.Wish, pa_sw_volume_from_linear(limit_));
    if (now == target)
        return;
    pa_cvolume volume = Info.volume;
    pa_cvolume_scale(&volume, target);
    s.Set.push_back(pa_cvolume_max(&volume));
    if (s.Set.size() > kRemembered)
        s.Set.pop_front();
    if (pa_operation* o = pa_context_set_sink_input_volume(context_, Info.index, &volume, nullptr, nullptr))
        pa_operation_unref(o);
}

}  // namespace backend::gtk
