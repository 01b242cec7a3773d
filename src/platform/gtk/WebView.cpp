// The web view: a WebKitWebView placed like any control.
#include <glib-unix.h>
#include <sys/pidfd.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <string>

#include "../Classes.h"
#include "Widgets.h"

namespace backend::gtk {
namespace {

// Runs while the user picks where a download goes; the download waits.
struct SaveRequest {
    GObjectPtr<WebKitDownload> Download;
    GObjectPtr<GtkFileChooserNative> Chooser;
};

void OnSaveResponse(GtkNativeDialog* Dialog, gint Response, gpointer Data)
{
    std::unique_ptr<SaveRequest> request(static_cast<SaveRequest*>(Data));
    g_signal_handlers_disconnect_by_data(Dialog, Data);
    if (Response == GTK_RESPONSE_ACCEPT) {
        g_autofree char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(Dialog));
        webkit_download_set_allow_overwrite(request->Download.get(), TRUE);  // the chooser asked already
        webkit_download_set_destination(request->Download.get(), path);
    } else {
        webkit_download_cancel(request->Download.get());
    }
}

// WebKit would save a download silently into the Downloads folder; ask the
// user where instead, and save nothing unless they choose a place.
gboolean OnDecideDestination(WebKitDownload* Download, gchar* SuggestedName, gpointer)
{
    WebKitWebView* view = webkit_download_get_web_view(Download);
    GtkWidget* toplevel = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    auto* request = new SaveRequest{
        GObjectPtr<WebKitDownload>(WEBKIT_DOWNLOAD(g_object_ref(Download))),
        GObjectPtr<GtkFileChooserNative>(gtk_file_chooser_native_new(
            nullptr, GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
            nullptr, nullptr))};
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(request->Chooser.get());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (SuggestedName && *SuggestedName)
        gtk_file_chooser_set_current_name(chooser, SuggestedName);
    g_signal_connect(request->Chooser.get(), "response", G_CALLBACK(OnSaveResponse), request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(request->Chooser.get()));
    return TRUE;  // decided later, in OnSaveResponse
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* Download, gpointer)
{
    g_signal_connect(Download, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
}

// The page asks for a new window (window.open, target="_blank"): none opens.
GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr;
}

// Camera, microphone, location, notifications and the like: denied.
gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* Request, gpointer)
{
    webkit_permission_request_deny(Request);
    return TRUE;
}

// The page's process gets a memory limit that a radio page never comes
// near (its process stays under 200 MB): one that allocates without bound
// is ended by the engine at the limit instead of taking the machine down,
// and the view then loads the station again.
constexpr guint kPageMemoryLimitMB = 1024;

// The context every view shares; it lives as long as the process.
WebKitWebContext* SharedContext()
{
    static WebKitWebContext* context = [] {
        WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(memory, kPageMemoryLimitMB);
        // Ended at the limit itself, looked at twice a second (not every 30 s)
        // so that a fast allocator gets little past it.
        webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
        webkit_memory_pressure_settings_set_poll_interval(memory, 0.5);
        auto* c = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
        webkit_memory_pressure_settings_free(memory);
        return c;
    }();
    return context;
}

WebKitWebView* NewWebView()
{
    static bool contextReady = false;
    WebKitWebContext* context = SharedContext();
    if (!contextReady) {
        // The default context lives as long as the process.
        g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
        contextReady = true;
    }
    // A radio plays on its own: let media with sound start without a click.
    g_autoptr(WebKitWebsitePolicies) policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    // Accelerated compositing draws a view placed at a negative offset only
    // in part (the crop's top rows stay blank), and a radio page gains
    // nothing from it: paint in software, always.
    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                        "website-policies", policies, nullptr));
}

// When the network process dies, WebKit starts another for the next loads,
// but a stream the page was playing stays broken, and WebKitGTK has no
// signal for it. The network process is a child of this process: this finds
// it once a page has committed and calls Gone when it ends.
class NetworkProcessWatch {
public:
    explicit NetworkProcessWatch(std::function<void()> Gone) : gone_(std::move(Gone)) {}
    ~NetworkProcessWatch() { Stop(); }
    NetworkProcessWatch(const NetworkProcessWatch&) = delete;

    // Watches the network process running now, unless it is watched already.
    void Update()
    {
        const pid_t pid = FindNetworkProcess();
        if (pid == 0 || pid == pid_)
            return;
        Stop();
        fd_ = pidfd_open(pid, 0);
        if (fd_ < 0)
            return;
        pid_ = pid;
        source_ = g_unix_fd_add(fd_, G_IO_IN, OnEnded, this);
    }

private:
    static pid_t FindNetworkProcess()
    {
        const pid_t self = getpid();
        g_autoptr(GDir) proc = g_dir_open("/proc", 0, nullptr);
        for (const char* name; proc && (name = g_dir_read_name(proc));) {
            if (!g_ascii_isdigit(name[0]))
                continue;
            std::ifstream statFile(std::string("/proc/") + name + "/stat");
            std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
            // pid (comm) state ppid ...; the command name is cut to 15 bytes.
            const auto open = stat.find('('), close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos ||
                stat.compare(open + 1, close - open - 1, "WebKitNetworkPr") != 0)
                continue;
            char state = 0;
            int ppid = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == self && state != 'Z')
                return static_cast<pid_t>(std::atoi(name));
        }
        return 0;
    }

    static gboolean OnEnded(gint, GIOCondition, gpointer Self)
    {
        auto* watch = static_cast<NetworkProcessWatch*>(Self);
        watch->source_ = 0;  // removed by returning G_SOURCE_REMOVE
        watch->Stop();
        watch->gone_();
        return G_SOURCE_REMOVE;
    }

    void Stop()
    {
        if (source_)
            g_source_remove(source_);
        source_ = 0;
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        pid_ = 0;
    }

    std::function<void()> gone_;
    pid_t pid_ = 0;
    int fd_ = -1;
    guint source_ = 0;
};

class GtkWebViewPeer final : public WebViewPeer {
public:
    GtkWebViewPeer()
        : widget_(GTK_WIDGET(NewWebView())), create_(widget_.Get(), "create", G_CALLBACK(OnCreate), nullptr),
          permission_(widget_.Get(), "permission-request", G_CALLBACK(OnPermissionRequest), nullptr),
          terminated_(widget_.Get(), "web-process-terminated", G_CALLBACK(OnTerminated), this),
          committed_(widget_.Get(), "load-changed", G_CALLBACK(OnLoadChanged), this), network_([this] {
              if (OnProcessGone)
                  OnProcessGone();
          })
    {
    }

    void SetBounds(const Bounds& B) override { widget_.SetBounds(B); }
    void SetParent(ContainerPeer* Parent) override { widget_.SetParent(Parent); }
    void* Handle() const override { return widget_.Get(); }

    void Navigate(const std::u16string& URL) override
    {
        g_autoptr(GError) error = nullptr;
        g_autofree char* uri = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(URL.data()),
                                               static_cast<glong>(URL.size()), nullptr, nullptr, &error);
        if (!uri)
            throw EWebBrowserError(error->message);
        if (!g_uri_is_valid(uri, G_URI_FLAGS_NONE, &error))
            throw EWebBrowserError(error->message);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(widget_.Get()), uri);
    }

private:
    // The page's process ended. Ended by the program (the view going away)
    // is no loss; crashed or over its memory limit is.
    static void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason Reason, gpointer Self)
    {
        auto* peer = static_cast<GtkWebViewPeer*>(Self);
        if (Reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && peer->OnProcessGone)
            peer->OnProcessGone();
    }

    // A committed page has a network process: watch it.
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent Event, gpointer Self)
    {
        if (Event == WEBKIT_LOAD_COMMITTED)
            static_cast<GtkWebViewPeer*>(Self)->network_.Update();
    }

    Widget widget_;
    SignalConnection create_;
    SignalConnection permission_;
    SignalConnection terminated_;
    SignalConnection committed_;
    NetworkProcessWatch network_;
};

}  // namespace
}  // namespace backend::gtk

std::unique_ptr<backend::WebViewPeer> backend::CreateWebViewPeer()
{
    return std::make_unique<gtk::GtkWebViewPeer>();
}
