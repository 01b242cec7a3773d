// The probe of the GTK backend: it looks at the widgets and the X server,
// and plays the user's part with real input through XTest.
#include "Probe.h"

// Xlib's macros last: they clash with the names above.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <X11/XF86keysym.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>
#include <stdexcept>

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
                            : icon == "dialog-warning"     ? BoxSeen::WarningIcon
                            : icon == "dialog-question"    ? BoxSeen::QuestionIcon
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

// Runs the main loop until Done or Limit has passed; whether Done.
template <class Condition>
bool PumpUntil(Condition Done, gint64 LimitMs = 10000)
{
    const gint64 end = g_get_monotonic_time() + LimitMs * 1000;
    while (!Done() && g_get_monotonic_time() < end)
        g_main_context_iteration(nullptr, FALSE) || (g_usleep(1000), true);
    return Done();
}

// A web server on loopback for the probe's pages: "/fail" answers with an
// error (500), "/frame" with a small page, anything else with a file to save.
class LoopbackServer {
public:
    LoopbackServer()
    {
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
        GSocketAddress* bound = nullptr;
        service_ = g_socket_service_new();
        if (g_socket_listener_add_address(G_SOCKET_LISTENER(service_), any, G_SOCKET_TYPE_STREAM,
                                          G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr)) {
            port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
            g_object_unref(bound);
        }
        g_object_unref(any);
        g_object_unref(loopback);
        incoming_ = g_signal_connect(service_, "incoming", G_CALLBACK(Incoming), nullptr);
        g_socket_service_start(service_);
    }
    ~LoopbackServer()
    {
        g_signal_handler_disconnect(service_, incoming_);
        g_socket_service_stop(service_);
        g_socket_listener_close(G_SOCKET_LISTENER(service_));
        g_object_unref(service_);
    }
    LoopbackServer(const LoopbackServer&) = delete;

    std::string Address(const std::string& Path) const { return "http://127.0.0.1:" + std::to_string(port_) + Path; }

private:
    static gboolean Incoming(GSocketService*, GSocketConnection* Connection, GObject*, gpointer)
    {
        g_socket_set_timeout(g_socket_connection_get_socket(Connection), 5);
        GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(Connection));
        std::string request;
        char buffer[1024];
        gssize n;
        while (request.find("\r\n\r\n") == std::string::npos &&
               (n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr)) > 0)
            request.append(buffer, static_cast<size_t>(n));
        const bool fail = request.rfind("GET /fail", 0) == 0, frame = request.rfind("GET /frame", 0) == 0;
        const std::string body = fail ? "<p>station error</p>" : frame ? "<!doctype html><p>frame</p>" : "song";
        const std::string response =
            std::string(fail    ? "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\n"
                        : frame ? "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                : "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                  "Content-Disposition: attachment; filename=\"song.bin\"\r\n") +
            "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(Connection)), response.data(),
                                  response.size(), nullptr, nullptr, nullptr);
        g_io_stream_close(G_IO_STREAM(Connection), nullptr, nullptr);
        return TRUE;
    }

    GSocketService* service_ = nullptr;
    gulong incoming_ = 0;
    guint16 port_ = 0;
};

WebKitWebView* WebViewOf(const backend::WebViewPeer& View)
{
    return WEBKIT_WEB_VIEW(View.Handle());
}

// Text as a JavaScript string literal.
std::string Js(const std::string& Text)
{
    std::string out = "'";
    for (char c : Text) {
        if (c == '\'' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "'";
}

// Runs Script in View's page; its value as text, once it has returned.
std::string RunScript(WebKitWebView* View, const std::string& Script)
{
    struct Result {
        bool Done = false;
        std::string Text;
    };
    // Held by the call until it returns, even past the wait.
    auto result = std::make_shared<Result>();
    webkit_web_view_evaluate_javascript(
        View, Script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* Source, GAsyncResult* Async, gpointer Data) {
            std::unique_ptr<std::shared_ptr<Result>> held(static_cast<std::shared_ptr<Result>*>(Data));
            g_autoptr(GError) error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(Source), Async, &error);
            if (value) {
                g_autofree char* text = jsc_value_to_string(value);
                (*held)->Text = text;
                g_object_unref(value);
            } else {
                (*held)->Text = std::string("error: ") + error->message;
            }
            (*held)->Done = true;
        },
        new std::shared_ptr<Result>(result));
    PumpUntil([&] { return result->Done; }, 20000);
    return result->Text;
}

// Loads Html into View as if from Base, and waits until it has loaded.
void LoadPage(WebKitWebView* View, const std::string& Html, const std::string& Base)
{
    bool finished = false;
    const gulong id = g_signal_connect(View, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent Event, gpointer Flag) {
                                           if (Event == WEBKIT_LOAD_FINISHED)
                                               *static_cast<bool*>(Flag) = true;
                                       }),
                                       &finished);
    webkit_web_view_load_html(View, Html.c_str(), Base.c_str());
    PumpUntil([&] { return finished; });
    g_signal_handler_disconnect(View, id);
}

// The visible toplevel windows of a kind.
int Toplevels(GType Kind)
{
    int n = 0;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
        n += G_TYPE_CHECK_INSTANCE_TYPE(l->data, Kind) && gtk_widget_get_visible(GTK_WIDGET(l->data));
    g_list_free(all);
    return n;
}

GtkWidget* FindToplevel(GType Kind)
{
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l && !found; l = l->next)
        if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, Kind) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    g_list_free(all);
    return found;
}

// The page's keyCode for a key, and the key to press for it.
int PageKeyCode(const backend::Keystroke& Key)
{
    using K = backend::Keystroke;
    switch (Key.What) {
    case K::Letter: return Key.Character;
    case K::Tab: return 9;
    case K::Backspace: return 8;
    case K::Left: return 37;
    case K::Right: return 39;
    case K::F5: return 116;
    case K::BrowserBack: return 166;
    case K::BrowserForward: return 167;
    case K::BrowserRefresh: return 168;
    case K::Other: break;
    }
    return 0;
}

KeySym KeySymOf(const backend::Keystroke& Key)
{
    using K = backend::Keystroke;
    switch (Key.What) {
    case K::Letter: return XK_a + (Key.Character - 'A');
    case K::Tab: return XK_Tab;
    case K::Backspace: return XK_BackSpace;
    case K::Left: return XK_Left;
    case K::Right: return XK_Right;
    case K::F5: return XK_F5;
    case K::BrowserBack: return XF86XK_Back;
    case K::BrowserForward: return XF86XK_Forward;
    case K::BrowserRefresh: return XF86XK_Refresh;
    case K::Other: break;
    }
    return NoSymbol;
}

// Downloads that ended cancelled or failed, counted for the process.
int failedDownloads = 0;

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

    // ---- The page's requests, made by pages the probe loads ----

    std::optional<bool> PageRequestGoesAhead(backend::FormPeer&, backend::WebViewPeer& View,
                                             PageRequest Request) override
    {
        // WebKit opens a window only as a view its host makes, and closes
        // none by itself.
        if (Request != PageRequest::Print)
            return std::nullopt;
        WebKitWebView* view = WebViewOf(View);
        LoadPage(view, "<!doctype html><p>print</p>", server_.Address("/"));
        // print() returns once a dialog it shows is closed: the watch closes
        // any that shows, and notes it.
        struct Watch {
            int Before;
            bool Shown = false;
        } watch{Toplevels(GTK_TYPE_DIALOG)};
        const guint source = g_timeout_add(
            20,
            [](gpointer Data) -> gboolean {
                auto* w = static_cast<Watch*>(Data);
                if (Toplevels(GTK_TYPE_DIALOG) > w->Before) {
                    w->Shown = true;
                    gtk_dialog_response(GTK_DIALOG(FindToplevel(GTK_TYPE_DIALOG)), GTK_RESPONSE_CANCEL);
                }
                return G_SOURCE_CONTINUE;
            },
            &watch);
        const std::string result = RunScript(view, "print(); 'returned'");
        g_source_remove(source);
        return watch.Shown || result != "returned";
    }

    bool DownloadGoesOn(backend::FormPeer& Form, backend::WebViewPeer& View, bool Clicked) override
    {
        WebKitWebView* view = WebViewOf(View);
        // Either the download is cancelled, or the save dialog shows.
        WebKitWebContext* context = webkit_web_view_get_context(view);
        const int failedBefore = failedDownloads;
        const gulong started = g_signal_connect(
            context, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* Download, gpointer) {
                g_signal_connect(Download, "failed",
                                 G_CALLBACK(+[](WebKitDownload*, GError*, gpointer) { ++failedDownloads; }), nullptr);
            }),
            nullptr);
        // A link over the whole page to a file the server sends as one to
        // save; without the user, the page's own script follows it (a script
        // the probe ran would count as the user's).
        LoadPage(view,
                 std::string("<!doctype html><style>html, body { margin: 0; height: 100%; }</style>"
                             "<a id=\"file\" href=\"/song\" style=\"display: block; width: 100%; height: 100%\"></a>") +
                     (Clicked ? "" : "<script>setTimeout(function () { document.getElementById('file').click(); });</script>"),
                 server_.Address("/"));
        if (Clicked) {
            const backend::Bounds b = Placed(View);
            ClickAt(Form, b.Left + b.Width / 2, b.Top + b.Height / 2);
        }
        PumpUntil([&] { return failedDownloads > failedBefore || FindToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG); }, 20000);
        g_signal_handler_disconnect(context, started);
        GtkWidget* chooser = FindToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
        if (chooser)
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        return chooser != nullptr;
    }

    BoxSeen PageDialogBox(backend::FormPeer&, backend::WebViewPeer& View, backend::PageDialog::Kind Kind,
                          const std::string& Text) override
    {
        WebKitWebView* view = WebViewOf(View);
        LoadPage(view, "<!doctype html><p>dialog</p>", server_.Address("/"));
        const std::string call = Kind == backend::PageDialog::Alert ? "alert" : "confirm";
        return WatchBox([&] { RunScript(view, call + "(" + Js(Text) + ")"); });
    }

    std::optional<bool> KeyReachesPage(backend::FormPeer&, backend::WebViewPeer& View,
                                       const backend::Keystroke& Key) override
    {
        Display* d = XDisplay();
        const KeyCode key = XKeysymToKeycode(d, KeySymOf(Key)), marker = XKeysymToKeycode(d, XK_z);
        if (!key)
            return std::nullopt;  // not on this keyboard
        WebKitWebView* view = WebViewOf(View);
        LoadPage(view,
                 "<!doctype html><input id=\"field\" value=\"abc\"><script>var seen = [];"
                 "addEventListener('keydown', function (e) { seen.push(e.keyCode); }, true);</script>",
                 server_.Address("/"));
        gtk_widget_grab_focus(GTK_WIDGET(view));
        RunScript(view, Key.InTextField ? "document.getElementById('field').focus(); 1"
                                        : "document.activeElement.blur(); 1");
        // The engine knows where the focus is once its editor says so.
        if (!PumpUntil([&] {
                return static_cast<bool>(webkit_editor_state_is_paste_available(
                           webkit_web_view_get_editor_state(view))) == Key.InTextField;
            }))
            throw std::runtime_error("the page's focus did not move");
        RunScript(view, "seen = []; 1");
        const std::pair<bool, KeySym> modifiers[] = {{Key.Ctrl, XK_Control_L}, {Key.Alt, XK_Alt_L}, {Key.Shift, XK_Shift_L}};
        for (auto [held, sym] : modifiers)
            if (held)
                XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), True, CurrentTime);
        XTestFakeKeyEvent(d, key, True, CurrentTime);
        XTestFakeKeyEvent(d, key, False, CurrentTime);
        for (auto [held, sym] : modifiers)
            if (held)
                XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), False, CurrentTime);
        // A plain letter after it: once the page has that, it has had the key.
        XTestFakeKeyEvent(d, marker, True, CurrentTime);
        XTestFakeKeyEvent(d, marker, False, CurrentTime);
        XSync(d, False);
        std::string seen;
        if (!PumpUntil([&] {
                seen = RunScript(view, "',' + seen.join(',') + ','");
                return seen.find(",90,") != std::string::npos;
            }))
            throw std::runtime_error("the page never had the letter after the key: " + seen);
        return seen.find("," + std::to_string(PageKeyCode(Key)) + ",") < seen.find(",90,");
    }

    std::u16string FailingAddress(const backend::LoadError& Error) override
    {
        std::string address;
        if (Error.What == backend::LoadError::HttpStatus) {
            address = server_.Address("/fail");
        } else {
            // A port nothing listens on.
            GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
            GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
            GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
            g_socket_bind(socket, any, FALSE, nullptr);
            GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
            address = "http://127.0.0.1:" +
                      std::to_string(g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound))) + "/";
            g_object_unref(bound);
            g_object_unref(any);
            g_object_unref(loopback);
            g_socket_close(socket, nullptr);
            g_object_unref(socket);
        }
        return std::u16string(address.begin(), address.end());
    }

    std::string PageShownForFailure(backend::FormPeer&, backend::WebViewPeer& View) override
    {
        WebKitWebView* view = WebViewOf(View);
        // The program's error page has loaded once its title shows.
        PumpUntil([&] {
            const char* title = webkit_web_view_get_title(view);
            return !webkit_web_view_is_loading(view) && title && std::string(title) == "暂时无法连接电台";
        }, 30000);
        WebKitWebResource* page = webkit_web_view_get_main_resource(view);
        if (!page)
            return "";
        struct Data {
            bool Done = false;
            std::string Html;
        };
        auto data = std::make_shared<Data>();
        webkit_web_resource_get_data(
            page, nullptr,
            [](GObject* Source, GAsyncResult* Async, gpointer Held) {
                std::unique_ptr<std::shared_ptr<Data>> held(static_cast<std::shared_ptr<Data>*>(Held));
                gsize size = 0;
                g_autofree guchar* bytes =
                    webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(Source), Async, &size, nullptr);
                if (bytes)
                    (*held)->Html.assign(reinterpret_cast<const char*>(bytes), size);
                (*held)->Done = true;
            },
            new std::shared_ptr<Data>(data));
        PumpUntil([&] { return data->Done; });
        return data->Html;
    }

    // ---- The station's sound ----

    bool LoadFramedPage(backend::FormPeer&, backend::WebViewPeer& View) override
    {
        LoadPage(WebViewOf(View), "<!doctype html><p>top</p><iframe src=\"/frame\"></iframe>", server_.Address("/"));
        return true;
    }

    std::string FailingMediaAddress() override { return server_.Address("/fail"); }

    std::optional<bool> Silenced(backend::WebViewPeer& View) override
    {
        return webkit_web_view_get_is_muted(WebViewOf(View));
    }

    // logind, as the tests' own system bus has it (Xvfb.cpp): the probe takes
    // its name and sends its signal. Never on the machine's own bus.
    bool AnnouncePower(backend::SystemWatchPeer&, bool Sleeping, const std::function<bool()>& Heard) override
    {
        const char* address = g_getenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (!address || !*address)
            return false;
        if (!logind_) {
            logind_.reset(g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr));
            if (!logind_)
                return false;
            g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
                logind_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE,
                -1, nullptr, nullptr);
            if (!owned)
                return false;
        }
        const gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
        do {
            g_dbus_connection_emit_signal(logind_.get(), nullptr, "/org/freedesktop/login1",
                                          "org.freedesktop.login1.Manager", "PrepareForSleep",
                                          g_variant_new("(b)", Sleeping), nullptr);
            g_dbus_connection_flush_sync(logind_.get(), nullptr, nullptr);
            PumpUntil(Heard, 200);
        } while (!Heard() && g_get_monotonic_time() < end && !Sleeping);
        return true;
    }

private:
    struct ConnectionClose {
        void operator()(GDBusConnection* C) const
        {
            g_dbus_connection_close_sync(C, nullptr, nullptr);
            g_object_unref(C);
        }
    };

    LoopbackServer server_;
    std::unique_ptr<GDBusConnection, ConnectionClose> logind_;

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
