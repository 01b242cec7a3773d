// The desktop's buses as the tests speak on them: the media controls as a
// shell sees them (the MPRIS players on the session bus, their properties,
// the commands a media key sends), and logind on the system bus.
#pragma once

#include <gio/gio.h>

#include <cstdlib>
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

// A stand-in for logind on the tests' system bus (tests/e2e/Xvfb.h): it
// holds logind's name and announces sleep and wake as logind does.
class StandInLogind {
public:
    StandInLogind()
    {
        const char* address = getenv("DBUS_SYSTEM_BUS_ADDRESS");
        g_autoptr(GError) error = nullptr;
        bus_ = g_dbus_connection_new_for_address_sync(
            address ? address : "",
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!bus_)
            throw std::runtime_error(std::string("cannot join the tests' system bus: ") + error->message);
        // 4: do not queue; 1 in the answer: the name is ours.
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.login1", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, &error);
        guint32 owned = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &owned);
            g_variant_unref(reply);
        }
        if (owned != 1)
            throw std::runtime_error("the stand-in cannot take logind's name");
    }
    ~StandInLogind()
    {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    StandInLogind(const StandInLogind&) = delete;
    StandInLogind& operator=(const StandInLogind&) = delete;

    // Start: the machine is about to sleep; not: it woke.
    void PrepareForSleep(bool Start)
    {
        g_autoptr(GError) error = nullptr;
        const bool sent = g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/login1",
                                                        "org.freedesktop.login1.Manager", "PrepareForSleep",
                                                        g_variant_new("(b)", Start), &error) &&
                          g_dbus_connection_flush_sync(bus_, nullptr, &error);
        if (!sent)
            throw std::runtime_error(std::string("PrepareForSleep: ") + error->message);
    }

private:
    GDBusConnection* bus_ = nullptr;
};

}  // namespace e2e
