// Start-up, the event loop and the message boxes.
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "../Classes.h"
#include "Widgets.h"

namespace backend {
namespace {

bool quitRequested = false;
std::string applicationTitle;

std::string ExecutableName()
{
    g_autofree char* target = g_file_read_link("/proc/self/exe", nullptr);
    if (target) {
        g_autofree char* base = g_path_get_basename(target);
        return base;
    }
    return program_invocation_short_name;
}

// The modal boxes open now, innermost last: Quit ends them.
std::vector<GtkDialog*>& OpenBoxes()
{
    static std::vector<GtkDialog*> boxes;
    return boxes;
}

void RunMessageBox(const std::string& Title, const std::string& Text, GtkMessageType Type = GTK_MESSAGE_ERROR)
{
    // Closing the program (SIGTERM, logout) while a box waits for its OK
    // must not wait for the user.
    if (quitRequested)
        return;
    GtkWidget* dialog = gtk::NewMessageBox(Title, Text, Type, GTK_BUTTONS_OK, GTK_DIALOG_MODAL);
    OpenBoxes().push_back(GTK_DIALOG(dialog));
    gtk_dialog_run(GTK_DIALOG(dialog));
    OpenBoxes().pop_back();
    gtk_widget_destroy(dialog);
}

// Logout, shutdown or kill(1): end the way closing the window does.
gboolean OnTerminateSignal(gpointer)
{
    Quit();
    return G_SOURCE_CONTINUE;
}

}  // namespace

void Initialize()
{
    // Window position and fixed size only hold on X11; under Wayland, GDK
    // goes through XWayland.
    gdk_set_allowed_backends("x11");
    g_set_prgname(ExecutableName().c_str());
    // IBus's key snooper takes keys before any window sees them, including
    // a key the web view dispatches again because its page did not use it;
    // the view then passes on the next key instead of giving it to the page.
    // IBus works as well through the view's input context alone.
    g_setenv("IBUS_DISABLE_SNOOPER", "1", FALSE);
    if (!gtk_init_check(nullptr, nullptr))
        throw EOutOfResources("Cannot open display");
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(signal, OnTerminateSignal, nullptr);
}

void SetApplicationIcon(std::span<const unsigned char> IconFile)
{
    // GdkPixbuf reads one image of an icon file; hand it each image as an
    // icon file of its own, so the desktop can pick the size it needs.
    auto u16 = [&](size_t At) { return static_cast<unsigned>(IconFile[At] | IconFile[At + 1] << 8); };
    auto u32 = [&](size_t At) { return u16(At) | u16(At + 2) << 16; };
    if (IconFile.size() < 6 || u16(0) != 0 || u16(2) != 1)
        throw EReadError("Invalid program icon");
    const unsigned count = u16(4);
    GList* icons = nullptr;
    for (unsigned i = 0; i < count && 6 + 16 * (i + 1) <= IconFile.size(); ++i) {
        const size_t entry = 6 + 16 * i;
        const size_t size = u32(entry + 8), offset = u32(entry + 12);
        if (offset > IconFile.size() || size > IconFile.size() - offset)
            break;
        // Header for one image, its directory entry, the image right after.
        const unsigned char header[6] = {0, 0, 1, 0, 1, 0};
        const unsigned char imageAt[4] = {22, 0, 0, 0};
        std::vector<unsigned char> single(header, header + 6);
        single.reserve(22 + size);
        single.insert(single.end(), IconFile.begin() + entry, IconFile.begin() + entry + 12);
        single.insert(single.end(), imageAt, imageAt + 4);
        single.insert(single.end(), IconFile.begin() + offset, IconFile.begin() + offset + size);
        g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("ico", nullptr);
        if (loader && gdk_pixbuf_loader_write(loader, single.data(), single.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr) && gdk_pixbuf_loader_get_pixbuf(loader))
            icons = g_list_append(icons, g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    }
    if (!icons)
        throw EReadError("Invalid program icon");
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

void SetApplicationTitle(const std::string& Title)
{
    if (Title.empty())
        return;
    applicationTitle = Title;
    // GLib allows the application name to be set once.
    static bool named = false;
    if (!named) {
        g_set_application_name(Title.c_str());
        // The sound streams are the engine's page process's, which names
        // them after the application with every non-ASCII byte turned into
        // "?". The sound server's client library takes these over whatever
        // name the stream gives (the engine's processes start later and
        // inherit them; the browser opener is started without them).
        g_setenv("PULSE_PROP_OVERRIDE_application.name", Title.c_str(), TRUE);
        g_setenv("PULSE_PROP_OVERRIDE_application.icon_name", g_get_prgname(), TRUE);
        named = true;
    }
}

void RunLoop()
{
    if (!quitRequested)
        gtk_main();
    quitRequested = false;  // consumed: a later loop runs until its own Quit
}

void Quit()
{
    quitRequested = true;
    for (GtkDialog* box : OpenBoxes())
        gtk_dialog_response(box, GTK_RESPONSE_DELETE_EVENT);
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

void ProcessPending()
{
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

void ShowErrorBox(const std::string& Title, const std::string& Text)
{
    RunMessageBox(Title, Text);
}

void ShowMessageBox(const std::string& Title, const std::string& Text)
{
    RunMessageBox(Title, Text, GTK_MESSAGE_INFO);
}

void ShowFatalBox(const std::string& Title, const std::string& Text)
{
    // Also on standard error: whoever started the program from a terminal,
    // or without a display, learns why it ended.
    std::fprintf(stderr, "%s\n", Text.c_str());
    std::fflush(stderr);
    if (gdk_display_get_default())
        RunMessageBox(Title, Text);
}

std::vector<Bounds> WorkAreas()
{
    std::vector<Bounds> areas;
    GdkDisplay* display = gdk_display_get_default();
    const int n = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < n; ++i) {
        GdkRectangle r;
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &r);
        areas.push_back({r.x, r.y, r.width, r.height});
    }
    return areas;
}

std::string ModuleName()
{
    return ExecutableName();
}

namespace {

std::string SettingsFolder()
{
    return std::string(g_get_user_config_dir()) + "/rurive-musicbox";
}

// A settings file larger than this is not the program's.
constexpr gsize kLargestSettings = 64 * 1024;

}  // namespace

StoredSettings ReadSettings()
{
    const std::string path = SettingsFolder() + "/settings.json";
    g_autofree char* text = nullptr;
    gsize length = 0;
    g_autoptr(GError) error = nullptr;
    if (!g_file_get_contents(path.c_str(), &text, &length, &error))
        return {g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT) ? StoredSettings::Missing
                                                                          : StoredSettings::Unreadable,
                {}};
    if (length > kLargestSettings)
        return {StoredSettings::Unreadable, {}};
    return {StoredSettings::Read, std::string(text, length)};
}

bool WriteSettings(const std::string& Text)
{
    const std::string folder = SettingsFolder();
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return false;
    // A temporary file beside the old one, renamed over it once written.
    return g_file_set_contents_full((folder + "/settings.json").c_str(), Text.data(),
                                    static_cast<gssize>(Text.size()),
                                    static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT |
                                                                       G_FILE_SET_CONTENTS_DURABLE),
                                    0600, nullptr);
}

}  // namespace backend

namespace backend::gtk {

const std::string& ApplicationTitle()
{
    return applicationTitle;
}

GtkWidget* NewMessageBox(const std::string& Title, const std::string& Text, GtkMessageType Type,
                         GtkButtonsType Buttons, GtkDialogFlags Flags)
{
    GtkWindow* parent = MainWindow();
    if (parent && !gtk_widget_get_visible(GTK_WIDGET(parent)))
        parent = nullptr;
    GtkWidget* dialog = gtk_message_dialog_new(parent, Flags, Type, Buttons, "%s", Text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), Title.c_str());
    // GTK 3 message boxes no longer show their type's icon; ours do.
    const char* iconName = Type == GTK_MESSAGE_ERROR      ? "dialog-error"
                           : Type == GTK_MESSAGE_WARNING  ? "dialog-warning"
                           : Type == GTK_MESSAGE_QUESTION ? "dialog-question"
                                                          : "dialog-information";
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* icon = gtk_image_new_from_icon_name(iconName, GTK_ICON_SIZE_DIALOG);
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_show(icon);
    gtk_window_set_position(GTK_WINDOW(dialog), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    return dialog;
}

}  // namespace backend::gtk
