// The desktop's media controls (MPRIS, what media keys and the shell's
// player use): the program is offered as one player, under the
// application's title and its desktop file, playing a live station. Play,
// Pause, PlayPause and Stop go to the portable layer, which decides; the
// player shows the pause it is told (the view muted, "Paused"). A live
// station has no track to seek in and no next or previous one.
#include <gio/gio.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <string>

#include "Widgets.h"

namespace backend::gtk {
namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// The station is the one "track"; it has no list and no length.
constexpr const char* kTrack = "/com/rurive/MusicBox/Station";

constexpr const char* kInterfaces = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" type="x" name="Offset"/></method>
    <method name="SetPosition">
      <arg direction="in" type="o" name="TrackId"/><arg direction="in" type="x" name="Position"/>
    </method>
    <method name="OpenUri"><arg direction="in" type="s" name="Uri"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

class MprisPlayer final : public MediaControls {
public:
    explicit MprisPlayer(GtkWidget* View)
        : view_(View), audio_(View, "notify::is-playing-audio", G_CALLBACK(OnAudio), this),
          title_(View, "notify::title", G_CALLBACK(OnTitle), this)
    {
    }

    ~MprisPlayer() override
    {
        audio_.Disconnect();
        title_.Disconnect();
        if (owner_)
            g_bus_unown_name(owner_);
        for (guint id : objects_)
            if (id)
                g_dbus_connection_unregister_object(bus_.get(), id);
    }

private:
    WebKitWebView* View() const { return WEBKIT_WEB_VIEW(view_); }

    // Offered once the page first plays sound: a page that plays nothing
    // has nothing to control.
    void Offer()
    {
        if (offered_)
            return;
        offered_ = true;
        bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (!bus_)
            return;  // no session, no media controls
        g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
        static const GDBusInterfaceVTable vtable = {OnCall, OnGet, OnSet, {}};
        for (int i = 0; i < 2; ++i)
            objects_[i] = g_dbus_connection_register_object(bus_.get(), kObjectPath, node->interfaces[i], &vtable,
                                                            this, nullptr, nullptr);
        // One name per running program, as MPRIS asks of programs that may
        // run more than once.
        std::string name = std::string("org.mpris.MediaPlayer2.") + g_get_prgname() + ".instance" +
                           std::to_string(getpid());
        for (char& c : name)
            if (c == '-')
                c = '_';
        owner_ = g_bus_own_name_on_connection(bus_.get(), name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                              nullptr, nullptr, nullptr);
    }

    const char* Status() const
    {
        if (paused_)
            return "Paused";
        return webkit_web_view_is_playing_audio(View()) ? "Playing" : "Stopped";
    }

    GVariant* Metadata() const
    {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(kTrack));
        const char* title = webkit_web_view_get_title(View());
        if (title && *title)
            g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(title));
        return g_variant_builder_end(&b);
    }

    // Tells the controls that Name of the player now reads Value.
    void Changed(const char* Name, GVariant* Value)
    {
        if (!owner_) {
            g_variant_unref(g_variant_ref_sink(Value));
            return;
        }
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&b, "{sv}", Name, Value);
        g_dbus_connection_emit_signal(bus_.get(), nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged", g_variant_new("(sa{sv}as)", kPlayerInterface, &b, nullptr),
                                      nullptr);
    }

    void SetPaused(bool Paused) override
    {
        if (paused_ == Paused)
            return;
        paused_ = Paused;
        webkit_web_view_set_is_muted(View(), Paused);
        Changed("PlaybackStatus", g_variant_new_string(Status()));
    }

    static void OnAudio(GObject*, GParamSpec*, gpointer Self)
    {
        auto* self = static_cast<MprisPlayer*>(Self);
        if (webkit_web_view_is_playing_audio(self->View()))
            self->Offer();
        self->Changed("PlaybackStatus", g_variant_new_string(self->Status()));
    }

    static void OnTitle(GObject*, GParamSpec*, gpointer Self)
    {
        auto* self = static_cast<MprisPlayer*>(Self);
        self->Changed("Metadata", self->Metadata());
    }

    static void OnCall(GDBusConnection*, const char*, const char*, const char* Interface, const char* Method,
                       GVariant*, GDBusMethodInvocation* Invocation, gpointer Self)
    {
        auto* self = static_cast<MprisPlayer*>(Self);
        const std::string method = Method;
        if (g_str_equal(Interface, kRootInterface)) {
            if (method == "Raise" && MainWindow())
                gtk_window_present(MainWindow());
        } else if (self->OnCommand) {
            using C = WebViewPeer::MediaCommand;
            if (method == "Pause")
                self->OnCommand(C::Pause);
            else if (method == "Stop")
                self->OnCommand(C::Stop);
            else if (method == "Play")
                self->OnCommand(C::Play);
            else if (method == "PlayPause")
                self->OnCommand(C::PlayPause);
        }
        // Quit, Next, Previous, Seek, SetPosition and OpenUri: a player that
        // says it cannot do them does nothing, as MPRIS has it.
        g_dbus_method_invocation_return_value(Invocation, nullptr);
    }

    static GVariant* OnGet(GDBusConnection*, const char*, const char*, const char*, const char* Property, GError**,
                           gpointer Self)
    {
        auto* self = static_cast<MprisPlayer*>(Self);
        const std::string p = Property;
        if (p == "Identity")
            return g_variant_new_string(ApplicationTitle().c_str());
        if (p == "DesktopEntry")  // the desktop file is named after the program file
            return g_variant_new_string(g_get_prgname());
        if (p == "SupportedUriSchemes" || p == "SupportedMimeTypes")
            return g_variant_new_strv(nullptr, 0);
        if (p == "PlaybackStatus")
            return g_variant_new_string(self->Status());
        if (p == "Metadata")
            return self->Metadata();
        if (p == "Rate" || p == "MinimumRate" || p == "MaximumRate" || p == "Volume")
            return g_variant_new_double(1.0);
        if (p == "Position")
            return g_variant_new_int64(0);
        const bool can = p == "CanRaise" || p == "CanPlay" || p == "CanPause" || p == "CanControl";
        return g_variant_new_boolean(can);
    }

    // A live station plays at its own rate, at the volume the desktop sets.
    static gboolean OnSet(GDBusConnection*, const char*, const char*, const char*, const char* Property, GVariant*,
                          GError** Error, gpointer)
    {
        g_set_error(Error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s cannot be changed", Property);
        return FALSE;
    }

    GtkWidget* view_;
    SignalConnection audio_;
    SignalConnection title_;
    GObjectPtr<GDBusConnection> bus_;
    guint objects_[2] = {};
    guint owner_ = 0;
    bool offered_ = false;
    bool paused_ = false;
};

}  // namespace

std::unique_ptr<MediaControls> CreateMediaControls(GtkWidget* View)
{
    return std::make_unique<MprisPlayer>(View);
}

}  // namespace backend::gtk
