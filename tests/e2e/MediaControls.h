// The desktop's media controls as a shell sees them: the MPRIS players on
// the test's session bus, their properties, and the commands a media key
// sends.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Harness.h"

namespace e2e {

inline constexpr const char* kPlayerPrefix = "org.mpris.MediaPlayer2.";
inline constexpr const char* kRoot = "org.mpris.MediaPlayer2";
inline constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

struct VariantUnref {
    void operator()(GVariant* V) const { g_variant_unref(V); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// The media controls as the shell sees them, on the test's session bus.
class MediaControls {
public:
    MediaControls() : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))
    {
        if (!bus_)
            throw std::runtime_error("no session bus");
    }
    ~MediaControls() { g_object_unref(bus_); }

    // The players of Pid and of the processes it started.
    std::vector<std::string> PlayersOf(pid_t Pid) const
    {
        std::vector<pid_t> tree = DescendantsOf(Pid);
        tree.push_back(Pid);
        const std::set<pid_t> ours(tree.begin(), tree.end());
        std::vector<std::string> players;
        Variant names = Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                             nullptr, "(as)");
        g_autoptr(GVariantIter) iter = nullptr;
        g_variant_get(names.get(), "(as)", &iter);
        for (const char* name; g_variant_iter_next(iter, "&s", &name);) {
            if (!g_str_has_prefix(name, kPlayerPrefix))
                continue;
            Variant pid = Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)");
            guint32 p = 0;
            g_variant_get(pid.get(), "(u)", &p);
            if (ours.count(static_cast<pid_t>(p)))
                players.push_back(name);
        }
        return players;
    }

    // A property's value, printed as GVariant text (true, 1.0, ...).
    std::string Get(const std::string& Player, const char* Interface, const char* Property) const
    {
        g_autofree char* text = g_variant_print(Value(Player, Interface, Property).get(), FALSE);
        return text;
    }

    // The string a string property holds, byte for byte.
    std::string GetString(const std::string& Player, const char* Interface, const char* Property) const
    {
        Variant value = Value(Player, Interface, Property);
        return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) ? g_variant_get_string(value.get(), nullptr)
                                                                        : "(not a string)";
    }

    void Send(const std::string& Player, const char* Method) const
    {
        Call(Player, "/org/mpris/MediaPlayer2", kPlayer, Method, nullptr, "()");
    }

private:
    Variant Value(const std::string& Player, const char* Interface, const char* Property) const
    {
        Variant reply = Call(Player, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", Interface, Property), "(v)");
        Variant value(g_variant_get_child_value(reply.get(), 0));
        return Variant(g_variant_get_variant(value.get()));
    }

    Variant Call(const std::string& Name, const char* Path, const char* Interface, const char* Method,
                 GVariant* Args, const char* ReplyType) const
    {
        g_autoptr(GError) error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus_, Name.c_str(), Path, Interface, Method, Args,
                                                      G_VARIANT_TYPE(ReplyType), G_DBUS_CALL_FLAGS_NONE, 5000,
                                                      nullptr, &error);
        if (!reply)
            throw std::runtime_error(std::string(Method) + " on " + Name + ": " + error->message);
        return Variant(reply);
    }

    GDBusConnection* bus_;
};

}  // namespace e2e
