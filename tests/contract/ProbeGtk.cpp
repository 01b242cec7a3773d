// The probe of the GTK backend: it looks at the widgets and the X server,
// and plays the user's part with real input through XTest.
#include "Probe.h"

// Xlib's macros last: they clash with the names above.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace contract {
namespace {

GtkWidget* WidgetOf(const backend::ControlPeer& Peer)
{
    return static_cast<GtkWidget*>(Peer.Handle());
}

// The layout a form's children are placed in: the window's client area.
GtkWidget* ClientOf(const backend::FormPeer& Form)
{
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(WidgetOf(Form)));
    return child;
}

Display* XDisplay()
{
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

// Counts the events of one type that GTK handles while it lives.
struct EventWatch {
    GdkEventType Type;
    int Seen = 0;
    static void Handle(GdkEvent* E, gpointer Self)
    {
        auto* watch = static_cast<EventWatch*>(Self);
        gtk_main_do_event(E);
        if (E->type == watch->Type)
            ++watch->Seen;
    }
    explicit EventWatch(GdkEventType T) : Type(T) { gdk_event_handler_set(Handle, this, nullptr); }
    ~EventWatch() { gdk_event_handler_set(reinterpret_cast<GdkEventFunc>(gtk_main_do_event), nullptr, nullptr); }
    // Runs the loop until Count such events have been handled.
    bool WaitFor(int Count)
    {
        const gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
        while (Seen < Count && g_get_monotonic_time() < end)
            g_main_context_iteration(nullptr, FALSE) || (g_usleep(1000), true);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return Seen >= Count;
    }
};

void Pump()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void Key(KeySym Sym, bool Shift)
{
    Display* d = XDisplay();
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L), key = XKeysymToKeycode(d, Sym);
    EventWatch release(GDK_KEY_RELEASE);
    if (Shift)
        XTestFakeKeyEvent(d, shift, True, CurrentTime);
    XTestFakeKeyEvent(d, key, True, CurrentTime);
    XTestFakeKeyEvent(d, key, False, CurrentTime);
    if (Shift)
        XTestFakeKeyEvent(d, shift, False, CurrentTime);
    XSync(d, False);
    release.WaitFor(1);
}

GtkWidget* FindLabel(GtkWidget* W)
{
    if (GTK_IS_LABEL(W))
        return W;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(W)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(W));
        for (GList* l = children; l && !found; l = l->next)
            found = FindLabel(GTK_WIDGET(l->data));
        g_list_free(children);
    }
    return found;
}

struct BoxWatch {
    BoxSeen Seen;
    bool Done = false;
    static gboolean Inspect(gpointer Self)
    {
        auto* watch = static_cast<BoxWatch*>(Self);
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* l = toplevels; l; l = l->next) {
            if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data)))
                continue;
            GtkWidget* dialog = GTK_WIDGET(l->data);
            BoxSeen& seen = watch->Seen;
            seen.Title = gtk_window_get_title(GTK_WINDOW(dialog));
            g_autofree char* text = nullptr;
            g_object_get(dialog, "text", &text, nullptr);
            seen.Text = text ? text : "";
            seen.Modal = gtk_window_get_modal(GTK_WINDOW(dialog));
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            GtkWidget* image = gtk_message_dialog_get_image(GTK_MESSAGE_DIALOG(dialog));
            GList* buttons = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(dialog))));
            G_GNUC_END_IGNORE_DEPRECATIONS
            if (GTK_IS_IMAGE(image) && gtk_image_get_storage_type(GTK_IMAGE(image)) == GTK_IMAGE_ICON_NAME) {
                const char* name = nullptr;
                gtk_image_get_icon_name(GTK_IMAGE(image), &name, nullptr);
                const std::string icon = name ? name : "";
                seen.Icon = icon == "dialog-error"         ? BoxSeen::ErrorIcon
                            : icon == "dialog-information" ? BoxSeen::InformationIcon
                                                           : BoxSeen::NoIcon;
            }
            seen.Buttons = static_cast<int>(g_list_length(buttons));
            g_list_free(buttons);
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            watch->Done = true;
            break;
        }
        g_list_free(toplevels);
        return watch->Done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }
};

class GtkProbe final : public Probe {
public:
    void RunFor(std::chrono::milliseconds Duration) override
    {
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        g_timeout_add(static_cast<guint>(Duration.count()),
                      [](gpointer L) {
                          g_main_loop_quit(static_cast<GMainLoop*>(L));
                          return G_SOURCE_REMOVE;
                      },
                      loop);
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
    }

    void ShowAndSettle(backend::FormPeer& Form) override
    {
        Form.Show();
        GtkWidget* window = WidgetOf(Form);
        const gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
        while (g_get_monotonic_time() < end &&
               !(gtk_widget_get_mapped(window) && gdk_window_is_viewable(gtk_widget_get_window(window))))
            g_main_context_iteration(nullptr, FALSE) || (g_usleep(1000), true);
        // With no window manager, the keyboard focus is given by hand.
        XSetInputFocus(XDisplay(), GDK_WINDOW_XID(gtk_widget_get_window(window)), RevertToParent, CurrentTime);
        XSync(XDisplay(), False);
        Pump();
    }

    backend::Bounds Placed(const backend::ControlPeer& Child) override
    {
        GtkWidget* w = WidgetOf(Child);
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(w, gtk_widget_get_parent(w), 0, 0, &x, &y);
        return {x, y, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w)};
    }

    backend::Bounds Window(const backend::FormPeer& Form) override
    {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gtk_widget_get_window(WidgetOf(Form)), &frame);
        GtkWidget* client = ClientOf(Form);
        return {frame.x, frame.y, gtk_widget_get_allocated_width(client), gtk_widget_get_allocated_height(client)};
    }

    backend::Bounds Outer(const backend::FormPeer& Form) override
    {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gtk_widget_get_window(WidgetOf(Form)), &frame);
        return {frame.x, frame.y, frame.width, frame.height};
    }

    void ClickAt(const backend::FormPeer& Form, int X, int Y) override
    {
        int ox = 0, oy = 0;
        gdk_window_get_origin(gtk_widget_get_window(ClientOf(Form)), &ox, &oy);
        Display* d = XDisplay();
        EventWatch release(GDK_BUTTON_RELEASE);
        XTestFakeMotionEvent(d, -1, ox + X, oy + Y, CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        release.WaitFor(1);
    }

    std::vector<const backend::ControlPeer*> Tab(const backend::FormPeer& Form,
                                                 const std::vector<const backend::ControlPeer*>& Known, int Count,
                                                 bool Forward) override
    {
        std::vector<const backend::ControlPeer*> seen;
        for (int i = 0; i < Count; ++i) {
            Key(XK_Tab, !Forward);
            seen.push_back(Focused(Form, Known));
        }
        return seen;
    }

    void PressKey(const backend::FormPeer&, const backend::ControlPeer& Peer, bool Enter) override
    {
        GtkWidget* w = WidgetOf(Peer);
        if (GTK_IS_EVENT_BOX(w))
            w = gtk_bin_get_child(GTK_BIN(w));
        gtk_widget_grab_focus(w);
        Pump();
        Key(Enter ? XK_Return : XK_space, false);
    }

    std::string Caption(const backend::ControlPeer& Peer) override
    {
        GtkWidget* w = WidgetOf(Peer);
        if (GTK_IS_WINDOW(w))
            return gtk_window_get_title(GTK_WINDOW(w));
        GtkWidget* label = FindLabel(w);
        return label ? gtk_label_get_text(GTK_LABEL(label)) : "";
    }

    std::optional<std::uint32_t> Pixel(const backend::ControlPeer& Peer, int X, int Y) override
    {
        GtkWidget* w = WidgetOf(Peer);
        const int width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(surface);
        gtk_widget_draw(w, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        const unsigned char* row = cairo_image_surface_get_data(surface) + Y * cairo_image_surface_get_stride(surface);
        const std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(row)[X] & 0xFFFFFFu;
        cairo_surface_destroy(surface);
        return pixel;
    }

    BoxSeen WatchBox(const std::function<void()>& Show) override
    {
        BoxWatch watch;
        const guint source = g_timeout_add(20, BoxWatch::Inspect, &watch);
        Show();
        if (!watch.Done)
            g_source_remove(source);
        return watch.Seen;
    }

private:
    static const backend::ControlPeer* Focused(const backend::FormPeer& Form,
                                               const std::vector<const backend::ControlPeer*>& Known)
    {
        for (GtkWidget* w = gtk_window_get_focus(GTK_WINDOW(WidgetOf(Form))); w; w = gtk_widget_get_parent(w))
            for (const backend::ControlPeer* p : Known)
                if (WidgetOf(*p) == w)
                    return p;
        return nullptr;
    }
};

}  // namespace

std::unique_ptr<Probe> MakeProbe()
{
    return std::make_unique<GtkProbe>();
}

}  // namespace contract
