// What the system says about its network and power: GIO's network monitor
// (netlink, or NetworkManager where it runs) and logind's PrepareForSleep
// signal on the system bus.
#include <gio/gio.h>

#include "../Backend.h"
#include "GObjectPtr.h"

namespace backend::gtk {
namespace {

class GtkSystemWatch final : public SystemWatchPeer {
public:
    GtkSystemWatch()
        : monitor_(g_network_monitor_get_default()),
          changed_(monitor_, "network-changed", G_CALLBACK(OnNetworkChanged), this),
          cancel_(g_cancellable_new())
    {
        // Without a system bus (a container, a session of its own) there is
        // nobody to say the machine woke: the watch then hears the network
        // alone. Asked without waiting, so that the window never waits on it.
        g_bus_get(G_BUS_TYPE_SYSTEM, cancel_.get(), OnBus, this);
    }

    ~GtkSystemWatch() override
    {
        changed_.Disconnect();
        if (settle_)
            g_source_remove(settle_);
        g_cancellable_cancel(cancel_.get());
        if (subscription_)
            g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    }

private:
    // Each change of the machine's routes and addresses. A link going down
    // takes its routes one by one, and the first changes still find a route
    // out: the burst is judged once, when the loop is idle again, by
    // whether the machine can reach a network then.
    static void OnNetworkChanged(GNetworkMonitor*, gboolean, gpointer Self)
    {
        auto* self = static_cast<GtkSystemWatch*>(Self);
        if (!self->settle_)
            self->settle_ = g_idle_add(Settled, self);
    }

    static gboolean Settled(gpointer Self)
    {
        auto* self = static_cast<GtkSystemWatch*>(Self);
        self->settle_ = 0;
        if (g_network_monitor_get_network_available(self->monitor_) && self->OnNetworkUp)
            self->OnNetworkUp();
        return G_SOURCE_REMOVE;
    }

    // May come after the watch went: cancelled, then, and the watch is not
    // touched.
    static void OnBus(GObject*, GAsyncResult* Result, gpointer Self)
    {
        g_autoptr(GError) error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(Result, &error);
        if (!bus)
            return;
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_object_unref(bus);
            return;
        }
        auto* self = static_cast<GtkSystemWatch*>(Self);
        if (g_cancellable_is_cancelled(self->cancel_.get())) {
            g_object_unref(bus);
            return;
        }
        self->bus_.reset(bus);
        self->subscription_ = g_dbus_connection_signal_subscribe(
            bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
            "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnPrepareForSleep, self, nullptr);
    }

    // PrepareForSleep(true) before the machine sleeps, (false) once it woke.
    static void OnPrepareForSleep(GDBusConnection*, const char*, const char*, const char*, const char*,
                                  GVariant* Parameters, gpointer Self)
    {
        auto* self = static_cast<GtkSystemWatch*>(Self);
        gboolean sleeping = TRUE;
        if (!g_variant_is_of_type(Parameters, G_VARIANT_TYPE("(b)")))
            return;
        g_variant_get(Parameters, "(b)", &sleeping);
        if (!sleeping && self->OnResumed)
            self->OnResumed();
    }

    GNetworkMonitor* monitor_;  // the process's, never freed
    SignalConnection changed_;
    GObjectPtr<GCancellable> cancel_;
    GObjectPtr<GDBusConnection> bus_;
    guint subscription_ = 0;
    guint settle_ = 0;
};

}  // namespace
}  // namespace backend::gtk

std::unique_ptr<backend::SystemWatchPeer> backend::CreateSystemWatchPeer()
{
    return std::make_unique<gtk::GtkSystemWatch>();
}
