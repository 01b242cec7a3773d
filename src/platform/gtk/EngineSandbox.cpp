#include "EngineSandbox.h"

#include <fontconfig/fontconfig.h>
#include <gdk/gdkx.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace backend::gtk {
namespace {

// Debian's engine runs both by these paths, not by a search of PATH.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kBusProxy = "/usr/bin/xdg-dbus-proxy";

// The sound server's socket, as its clients find it: PULSE_SERVER's first
// server if that is a local socket, else the runtime folder's. Empty for a
// server reached over the network.
std::string SoundServerSocket()
{
    if (const char* servers = g_getenv("PULSE_SERVER")) {
        std::string first(servers, strcspn(servers, " "));
        if (!first.empty() && first.front() == '{')  // "{machine id}unix:..."
            first.erase(0, first.find('}') + 1);
        return first.rfind("unix:", 0) == 0 ? first.substr(5) : std::string();
    }
    if (const char* runtime = g_getenv("PULSE_RUNTIME_PATH"))
        return std::string(runtime) + "/native";
    g_autofree char* socket = g_build_filename(g_get_user_runtime_dir(), "pulse", "native", nullptr);
    return socket;
}

// The font folders fontconfig is configured with (without the folders
// below them, which come along).
std::vector<std::string> FontFolders()
{
    std::vector<std::string> folders;
    FcStrList* list = FcConfigGetConfigDirs(nullptr);
    if (!list)
        return folders;
    for (FcChar8* dir; (dir = FcStrListNext(list));)
        folders.emplace_back(reinterpret_cast<const char*>(dir));
    FcStrListDone(list);
    return folders;
}

void AddReadOnly(WebKitWebContext* Context, const std::string& Path)
{
    // The engine refuses the whole home folder and silently skips a path
    // that does not exist.
    if (Path.empty() || !g_path_is_absolute(Path.c_str()) || Path == g_get_home_dir() || Path == "/home" ||
        !g_file_test(Path.c_str(), G_FILE_TEST_EXISTS))
        return;
    webkit_web_context_add_path_to_sandbox(Context, Path.c_str(), TRUE);
}

// The socket of the session bus, if the bus's address names one: the path
// of its first address of the "unix:" kind.
std::string SessionBusSocket()
{
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !g_str_has_prefix(address, "unix:"))
        return {};
    const std::string first(address, strcspn(address, ";"));
    const auto at = first.find("path=");
    if (at == std::string::npos)
        return {};
    return first.substr(at + 5, first.find(',', at) - at - 5);
}

// Why the sandboxed page process could not reach the X display, or empty.
// It has no network, so no display over TCP (ssh's forwarding) nor by the
// abstract socket alone (from inside a chroot); the engine binds in the
// display's socket file, for a display named ":N" only.
std::string DisplayObstacle()
{
    const char* display = g_getenv("DISPLAY");
    if (!display || !GDK_IS_X11_DISPLAY(gdk_display_get_default()))
        return {};
    if (display[0] != ':' || !g_ascii_isdigit(display[1]))
        return std::string("the X display ") + display + " is not a local one";
    const std::string socket = "/tmp/.X11-unix/X" + std::string(display + 1, strspn(display + 1, "0123456789"));
    if (!g_file_test(socket.c_str(), G_FILE_TEST_EXISTS))
        return "the X display's socket " + socket + " is not there";
    return {};
}

// Why the engine's sandbox cannot run on this machine, or empty if it can.
std::string SandboxObstacle()
{
    if (std::string display = DisplayObstacle(); !display.empty())
        return display;
    if (!g_file_test(kBusProxy, G_FILE_TEST_IS_EXECUTABLE))
        return std::string(kBusProxy) + " is missing";
    // The engine starts its proxy for the session bus in bubblewrap, with the
    // bus's socket bound in; where that socket is not (an address left from
    // an ended session, or from outside a chroot) the proxy fails, and the
    // engine ends the program at its first page.
    if (const std::string bus = SessionBusSocket(); !bus.empty() && !g_file_test(bus.c_str(), G_FILE_TEST_EXISTS))
        return "the session bus " + bus + " is not there";
    // bubblewrap once, with the namespaces the engine asks it for (and a
    // user namespace, which it takes by itself where it runs unprivileged),
    // a view of the file system and a /proc of its own. It fails where the
    // kernel, a chroot or a security policy refuses those namespaces, where
    // it is missing, and where something else stands in its way.
    const char* argv[] = {kBubblewrap,     "--die-with-parent", "--unshare-pid", "--unshare-uts",
                          "--unshare-net", "--ro-bind",         "/",             "/",
                          "--proc",        "/proc",             "--dev",         "/dev",
                          "true",          nullptr};
    g_autofree char* errors = nullptr;
    g_autoptr(GError) error = nullptr;
    gint status = 0;
    if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                      nullptr, &errors, &status, &error))
        return error->message;
    if (g_spawn_check_wait_status(status, &error))
        return {};
    std::string why = errors ? std::string(errors, strcspn(errors, "\n")) : std::string();
    return why.empty() ? std::string(kBubblewrap) + ": " + error->message : why;
}

}  // namespace

void ConfigureSandbox(WebKitWebContext* Context, const std::string& ExtensionFolder)
{
    if (const std::string obstacle = SandboxObstacle(); !obstacle.empty()) {
        std::fprintf(stderr,
                     "rurive-musicbox: the web engine's sandbox cannot run here (%s); the page runs without it.\n",
                     obstacle.c_str());
        return;
    }
    webkit_web_context_set_sandbox_enabled(Context, TRUE);
    AddReadOnly(Context, ExtensionFolder);
    AddReadOnly(Context, SoundServerSocket());
    for (const std::string& folder : FontFolders())
        AddReadOnly(Context, folder);
}

}  // namespace backend::gtk
