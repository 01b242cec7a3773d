#include "Accessibility.h"

#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace e2e {

namespace {

struct Unref {
    void operator()(gpointer P) const
    {
        if (P)
            g_object_unref(P);
    }
};
struct VariantUnref {
    void operator()(GVariant* V) const
    {
        if (V)
            g_variant_unref(V);
    }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;
using Bus = std::unique_ptr<GDBusConnection, Unref>;

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";

// One call, answered within Timeout; null when it fails.
Variant Call(GDBusConnection* C, const std::string& Name, const std::string& Path, const char* Interface,
             const char* Method, GVariant* Args, const char* ReplyType, std::chrono::milliseconds Timeout = 2s)
{
    return Variant(g_dbus_connection_call_sync(C, Name.c_str(), Path.c_str(), Interface, Method, Args,
                                               G_VARIANT_TYPE(ReplyType), G_DBUS_CALL_FLAGS_NONE,
                                               static_cast<int>(Timeout.count()), nullptr, nullptr));
}

// A connection to the bus at Address that outlives the bus without ending
// this process.
Bus Connect(const std::string& Address, const char* What)
{
    Bus bus(g_dbus_connection_new_for_address_sync(
        Address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    if (!bus)
        throw std::runtime_error(std::string("cannot reach the ") + What);
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    return bus;
}

struct Object {
    std::string Name, Path;
};

std::vector<Object> Children(GDBusConnection* C, const Object& O)
{
    std::vector<Object> children;
    Variant reply = Call(C, O.Name, O.Path, kAccessible, "GetChildren", nullptr, "(a(so))");
    if (!reply)
        return children;
    g_autoptr(GVariantIter) iter = nullptr;
    g_variant_get(reply.get(), "(a(so))", &iter);
    const char* name;
    const char* path;
    while (g_variant_iter_next(iter, "(&s&o)", &name, &path))
        children.push_back({name, path});
    return children;
}

}  // namespace

// A connection of this process's own to the accessibility bus: questions
// go out and answers come back, and no event is ever listened to.
struct AccessibilityBus::Connection {
    Bus A11y;
};

AccessibilityBus::AccessibilityBus()
{
    // The bus and the accessibility bus it starts keep their sockets in
    // this test's own folder.
    const std::map<std::string, std::string> env = {
        {"HOME", dir_.Path()}, {"XDG_RUNTIME_DIR", dir_.Path()}, {"DBUS_SESSION_BUS_ADDRESS", ""}};
    daemon_ = std::make_unique<Process>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                                 "--address=unix:path=" + dir_.Path() + "/bus"},
        env, out_.Path());
    if (!WaitFor([&] { return daemon_->Stdout().find('\n') != std::string::npos || !daemon_->Running(); }, 20s) ||
        !daemon_->Running())
        throw std::runtime_error("the session bus did not start: " + daemon_->Stderr());
    const std::string out = daemon_->Stdout();
    address_ = out.substr(0, out.find('\n'));

    // Asking the session bus for the accessibility bus starts it; the program
    // is given its address, so that nothing an earlier bus left on the
    // display's root window can mislead it.
    Bus session = Connect(address_, "session bus");
    Variant reply = Call(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                         "(s)", 20s);
    if (!reply)
        throw std::runtime_error("the accessibility bus did not start");
    const char* a11yAddress;
    g_variant_get(reply.get(), "(&s)", &a11yAddress);
    a11yAddress_ = a11yAddress;
    a11y_ = std::make_unique<Connection>(Connection{Connect(a11yAddress_, "accessibility bus")});
}

AccessibilityBus::~AccessibilityBus() = default;

std::map<std::string, std::string> AccessibilityBus::Env() const
{
    return {{"DBUS_SESSION_BUS_ADDRESS", address_}, {"NO_AT_BRIDGE", ""}, {"AT_SPI_BUS_ADDRESS", a11yAddress_}};
}

namespace {

std::string NameOf(GDBusConnection* C, const Object& O)
{
    Variant name = Call(C, O.Name, O.Path, "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", kAccessible, "Name"), "(v)");
    if (!name)
        return {};
    Variant value(g_variant_get_child_value(name.get(), 0));
    Variant text(g_variant_get_variant(value.get()));
    return g_variant_is_of_type(text.get(), G_VARIANT_TYPE_STRING) ? g_variant_get_string(text.get(), nullptr) : "";
}

// The object's states, as bits by AtspiStateType.
std::vector<bool> StatesOf(GDBusConnection* C, const Object& O)
{
    std::vector<bool> states(ATSPI_STATE_LAST_DEFINED, false);
    Variant reply = Call(C, O.Name, O.Path, kAccessible, "GetState", nullptr, "(au)");
    if (!reply)
        return states;
    Variant words(g_variant_get_child_value(reply.get(), 0));
    gsize n = 0;
    const auto* bits = static_cast<const guint32*>(g_variant_get_fixed_array(words.get(), &n, 4));
    for (int s = 0; s < ATSPI_STATE_LAST_DEFINED; ++s)
        states[s] = static_cast<gsize>(s / 32) < n && (bits[s / 32] >> (s % 32) & 1);
    return states;
}

}  // namespace

void AccessibilityBus::Walk(pid_t Pid,
                            const std::function<void(const std::string&, const std::string&, unsigned)>& Visit) const
{
    GDBusConnection* c = a11y_->A11y.get();
    // The registry lists the applications; the one whose connection belongs
    // to Pid is the program. Its tree is walked as far as it is its own
    // (the page's tree, in the engine's process, is left out).
    for (const Object& app : Children(c, {"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"})) {
        Variant pid = Call(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", g_variant_new("(s)", app.Name.c_str()), "(u)");
        guint32 appPid = 0;
        if (!pid || (g_variant_get(pid.get(), "(u)", &appPid), static_cast<pid_t>(appPid) != Pid))
            continue;
        std::function<void(const Object&, int)> walk = [&](const Object& O, int Depth) {
            Variant role = Call(c, O.Name, O.Path, kAccessible, "GetRole", nullptr, "(u)");
            guint32 r = 0;
            if (role)
                g_variant_get(role.get(), "(u)", &r);
            Visit(O.Name, O.Path, r);
            if (Depth < 40)
                for (const Object& child : Children(c, O))
                    if (child.Name == app.Name)
                        walk(child, Depth + 1);
        };
        walk(app, 0);
    }
}

std::vector<AccessibilityBus::Button> AccessibilityBus::PushButtons(pid_t Pid) const
{
    std::vector<Button> buttons;
    GDBusConnection* c = a11y_->A11y.get();
    Walk(Pid, [&](const std::string& Name, const std::string& Path, unsigned Role) {
        const Object O{Name, Path};
        if (Role == ATSPI_ROLE_PUSH_BUTTON)
            buttons.push_back({NameOf(c, O), StatesOf(c, O)[ATSPI_STATE_FOCUSED]});
    });
    return buttons;
}

std::vector<AccessibilityBus::MenuEntry> AccessibilityBus::ShownMenuEntries(pid_t Pid) const
{
    std::vector<MenuEntry> entries;
    GDBusConnection* c = a11y_->A11y.get();
    Walk(Pid, [&](const std::string& Name, const std::string& Path, unsigned Role) {
        const Object O{Name, Path};
        MenuEntry e;
        switch (Role) {
        case ATSPI_ROLE_MENU_ITEM:
            e.Kind = MenuEntry::Item;
            break;
        case ATSPI_ROLE_RADIO_MENU_ITEM:
            e.Kind = MenuEntry::Radio;
            break;
        case ATSPI_ROLE_MENU:
            // An entry that opens a submenu; the menus themselves are
            // nameless.
            e.Kind = MenuEntry::Submenu;
            break;
        default:
            return;
        }
        const std::vector<bool> states = StatesOf(c, O);
        if (!states[ATSPI_STATE_SHOWING])
            return;
        e.Name = NameOf(c, O);
        if (e.Name.empty())
            return;
        e.Enabled = states[ATSPI_STATE_SENSITIVE];
        e.Checked = states[ATSPI_STATE_CHECKED];
        e.Selected = states[ATSPI_STATE_SELECTED] || states[ATSPI_STATE_FOCUSED];
        entries.push_back(e);
    });
    return entries;
}

}  // namespace e2e
