// The web view: a WebKitWebView placed like any control.
#include <glib-unix.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "../Classes.h"
#include "../posix/MemoryTrim.h"
#include "../posix/ProcessHandle.h"
#include "EngineProcesses.h"
#include "EngineSandbox.h"
#include "StreamVolume.h"
#include "Widgets.h"

namespace backend::gtk {
namespace {

// Camera, microphone, location, notifications and the like: denied.
gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* Request, gpointer)
{
    webkit_permission_request_deny(Request);
    return TRUE;
}

// The page's process gets a memory limit that a radio page never comes
// near (its process stays under 200 MB): one that allocates without bound
// is ended at the limit instead of taking the machine down, and the view
// then loads the station again.
constexpr guint kPageMemoryLimitMB = 1024;

// The folder of the program's extension for the engine's page processes
// (EngineExtension.cpp): beside the program in the build tree, in its
// library folder once installed. Empty if neither holds it.
std::string EngineExtensionFolder()
{
    g_autofree char* program = g_file_read_link("/proc/self/exe", nullptr);
    if (!program)
        return {};
    g_autofree char* folder = g_path_get_dirname(program);
    for (const char* relative : {ENGINE_EXTENSION_DIR, "web-extensions"}) {
        g_autofree char* candidate = g_build_filename(folder, relative, nullptr);
        if (g_file_test(candidate, G_FILE_TEST_IS_DIR))
            return candidate;
    }
    return {};
}

// The context every view shares; it lives as long as the process.
WebKitWebContext* SharedContext()
{
    static WebKitWebContext* context = [] {
        // The page process's memory limit is the view's (PageMemoryWatch):
        // the engine's own, looking twice a second, measured the process by
        // walking its whole memory map each time, and cost the page process
        // a third more CPU while it played.
        // The page is painted in software (NewWebView), so the engine's
        // DMA-BUF renderer buys nothing: its shared-memory path draws the same
        // and keeps about 3 MiB less in this process, at no cost in CPU. The
        // engine reads the variable once, when the first view needs it; a
        // user's own setting is left as it is.
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
        auto* c = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, nullptr));
        // No cache. The network process keeps a copy of every response it
        // might store in its disk cache, up to an eighth of that cache's
        // size, until the response ends: an endless stream never does, so
        // the copy grew with every minute of play. A radio page has little
        // worth caching besides.
        webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        const std::string extension = EngineExtensionFolder();
        if (!extension.empty())
            webkit_web_context_set_web_extensions_directory(c, extension.c_str());
        // The page comes over plain HTTP from the open network: its process
        // runs in the engine's sandbox, without the user's files or bus.
        ConfigureSandbox(c, extension);
        return c;
    }();
    return context;
}

// The memory trim's share of the web processes: they drop the resources
// they keep in memory only as a cache (what the page still uses stays).
void ClearEngineMemoryCache()
{
    webkit_website_data_manager_clear(webkit_web_context_get_website_data_manager(SharedContext()),
                                      WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr, nullptr, nullptr);
}

WebKitWebView* NewWebView()
{
    WebKitWebContext* context = SharedContext();
    ReleaseEngineMemory = ClearEngineMemoryCache;
    // A radio plays on its own: let media with sound start without a click.
    g_autoptr(WebKitWebsitePolicies) policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    // Accelerated compositing draws a view placed at a negative offset only
    // in part (the crop's top rows stay blank), and a radio page gains
    // nothing from it: paint in software, always.
    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Each view its own scripts and message channel.
    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                        "website-policies", policies, "user-content-manager", content, nullptr));
}

// The script world the program's page script and the scripts it runs live
// in: they see the page's document, the page sees none of their variables,
// and the message channel exists only there.
constexpr const char* kScriptWorld = "rurive";
constexpr const char* kChannel = "rurive";

struct ScriptDialogUnref {
    void operator()(WebKitScriptDialog* D) const { webkit_script_dialog_unref(D); }
};

// A page's alert, confirm or prompt, shown as a message box of the main
// window. The page waits until it is answered.
struct OpenDialog {
    std::unique_ptr<WebKitScriptDialog, ScriptDialogUnref> Request;
    GObjectPtr<GtkWidget> Box;
    GtkWidget* Entry = nullptr;  // prompt's text, owned by Box
    SignalConnection Response;

    ~OpenDialog()
    {
        Response.Disconnect();
        if (Box)
            gtk_widget_destroy(Box.get());
        // Unanswered: confirm() gives false, prompt() null.
        webkit_script_dialog_close(Request.get());
    }
};

// A download the user started, while they pick where it goes.
struct SaveRequest {
    GObjectPtr<WebKitDownload> Download;
    GObjectPtr<GtkWidget> Chooser;
    SignalConnection Response;
    bool Decided = false;

    ~SaveRequest()
    {
        Response.Disconnect();
        gtk_widget_destroy(Chooser.get());
        if (!Decided)
            webkit_download_cancel(Download.get());
    }
};

// Hides the places list down the side of a file chooser: without it the
// chooser fits over the window.
void HidePlaces(GtkWidget* W, gpointer)
{
    if (GTK_IS_PLACES_SIDEBAR(W))
        gtk_widget_hide(W);
    else if (GTK_IS_CONTAINER(W))
        gtk_container_forall(GTK_CONTAINER(W), HidePlaces, nullptr);
}

// The folder a save dialog starts in: the user's Downloads folder, or home.
std::string DownloadsFolder()
{
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (dir && g_file_test(dir, G_FILE_TEST_IS_DIR))
        return dir;
    return g_get_home_dir();
}

LoadError Classify(const GError* Error)
{
    LoadError e;
    e.Message = Error->message;
    if (Error->domain == G_IO_ERROR) {
        switch (Error->code) {
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_HOST_NOT_FOUND:
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE:
        case G_IO_ERROR_PROXY_FAILED:
        case G_IO_ERROR_PROXY_AUTH_FAILED:
        case G_IO_ERROR_PROXY_NOT_ALLOWED:
        case G_IO_ERROR_PROXY_NEED_AUTH:
            e.What = LoadError::CannotConnect;
            break;
        case G_IO_ERROR_TIMED_OUT:
            e.What = LoadError::TimedOut;
            break;
        case G_IO_ERROR_CONNECTION_CLOSED:
        case G_IO_ERROR_PARTIAL_INPUT:
            e.What = LoadError::ConnectionLost;
            break;
        default:
            break;
        }
    }
    return e;
}

// A key as the contract describes it. The field that has the focus takes
// text when the engine would paste into it.
Keystroke KeystrokeOf(WebKitWebView* View, const GdkEventKey& Event)
{
    Keystroke k;
    const guint key = gdk_keyval_to_upper(Event.keyval);
    switch (key) {
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab: k.What = Keystroke::Tab; break;
    case GDK_KEY_BackSpace: k.What = Keystroke::Backspace; break;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: k.What = Keystroke::Left; break;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: k.What = Keystroke::Right; break;
    case GDK_KEY_F5: k.What = Keystroke::F5; break;
    case GDK_KEY_Back: k.What = Keystroke::BrowserBack; break;
    case GDK_KEY_Forward: k.What = Keystroke::BrowserForward; break;
    case GDK_KEY_Refresh:
    case GDK_KEY_Reload: k.What = Keystroke::BrowserRefresh; break;
    default:
        if (key >= GDK_KEY_A && key <= GDK_KEY_Z) {
            k.What = Keystroke::Letter;
            k.Character = static_cast<char>('A' + (key - GDK_KEY_A));
        }
    }
    k.Ctrl = Event.state & GDK_CONTROL_MASK;
    k.Alt = Event.state & GDK_MOD1_MASK;
    k.Shift = Event.state & GDK_SHIFT_MASK;
    k.InTextField = webkit_editor_state_is_paste_available(webkit_web_view_get_editor_state(View));
    return k;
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
        const std::vector<pid_t> found = EngineDescendants("WebKitNetworkPr");
        const pid_t pid = found.empty() ? 0 : found.front();
        if (pid == 0 || pid == pid_)
            return;
        Stop();
        fd_ = posix::OpenProcessHandle(pid);
        if (fd_ < 0)
            return;
        pid_ = pid;
        source_ = g_unix_fd_add(fd_, G_IO_IN, OnEnded, this);
    }

private:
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
        : widget_(GTK_WIDGET(NewWebView())), create_(widget_.Get(), "create", G_CALLBACK(CreateRequested), this),
          permission_(widget_.Get(), "permission-request", G_CALLBACK(OnPermissionRequest), nullptr),
          print_(widget_.Get(), "print", G_CALLBACK(PrintRequested), this),
          key_(widget_.Get(), "key-press-event", G_CALLBACK(KeyPressed), this),
          scriptDialog_(widget_.Get(), "script-dialog", G_CALLBACK(OnScriptDialog), this),
          decidePolicy_(widget_.Get(), "decide-policy", G_CALLBACK(OnDecidePolicy), this),
          loadFailed_(widget_.Get(), "load-failed", G_CALLBACK(OnLoadFailed), this),
          downloadStarted_(webkit_web_view_get_context(View()), "download-started", G_CALLBACK(OnDownloadStarted),
                           this),
          terminated_(widget_.Get(), "web-process-terminated", G_CALLBACK(OnTerminated), this),
          committed_(widget_.Get(), "load-changed", G_CALLBACK(OnLoadChanged), this), network_([this] {
              if (OnProcessGone)
                  OnProcessGone();
          }),
          audible_(widget_.Get(), "notify::is-playing-audio", G_CALLBACK(OnPlayingAudio), this),
          message_(Content(), (std::string("script-message-received::") + kChannel).c_str(),
                   G_CALLBACK(OnScriptMessage), this),
          memory_(kPageMemoryLimitMB), media_(CreateMediaControls(widget_.Get()))
    {
        // Lets a download's handlers, which live as long as the view, find
        // the peer while it exists.
        g_object_set_data(G_OBJECT(widget_.Get()), kPeerKey, this);
        webkit_user_content_manager_register_script_message_handler_in_world(Content(), kChannel, kScriptWorld);
        media_->OnCommand = [this](MediaCommand What) {
            if (OnMediaCommand)
                OnMediaCommand(What);
        };
    }

    ~GtkWebViewPeer() override
    {
        g_object_set_data(G_OBJECT(widget_.Get()), kPeerKey, nullptr);
        terminated_.Disconnect();
        committed_.Disconnect();
        audible_.Disconnect();
        message_.Disconnect();
        webkit_user_content_manager_unregister_script_message_handler_in_world(Content(), kChannel, kScriptWorld);
        webkit_user_content_manager_remove_all_scripts(Content());
        downloadStarted_.Disconnect();
        loadFailed_.Disconnect();
        decidePolicy_.Disconnect();
        scriptDialog_.Disconnect();
        key_.Disconnect();
        print_.Disconnect();
        create_.Disconnect();
        save_.reset();
        dialog_.reset();
        media_.reset();
        // A page busy in script or parsing would not notice the view going
        // and run on after the program: end its process now.
        webkit_web_view_terminate_web_process(View());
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
        webkit_web_view_load_uri(View(), uri);
    }

    void SetPageScript(const std::string& Source) override
    {
        // The channel is taken when the frame's document starts, before the
        // page's own script could reach anything of this world.
        const std::string wrapped = std::string("(function () {\n"
                                                "  var h = window.webkit && window.webkit.messageHandlers;\n"
                                                "  h = h && h.") + kChannel + ";\n"
                                    "  if (!h) return;\n"
                                    "  (" + Source + ")(function (m) { h.postMessage(String(m)); });\n"
                                    "})();";
        webkit_user_content_manager_remove_all_scripts(Content());
        WebKitUserScript* script = webkit_user_script_new_for_world(
            wrapped.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
            kScriptWorld, nullptr, nullptr);
        webkit_user_content_manager_add_script(Content(), script);
        webkit_user_script_unref(script);
    }

    void RunScript(const std::string& Code) override
    {
        webkit_web_view_evaluate_javascript(View(), Code.data(), static_cast<gssize>(Code.size()), kScriptWorld,
                                            nullptr, nullptr, nullptr, nullptr);
    }

    void SetPaused(bool Paused) override { media_->SetPaused(Paused); }
    void SetVolumeLimit(double Limit) override { volume_.SetLimit(Limit); }

private:
    WebKitUserContentManager* Content() const { return webkit_web_view_get_user_content_manager(View()); }

    static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* Result, gpointer Self)
    {
        auto* self = static_cast<GtkWebViewPeer*>(Self);
        if (!self->OnPageMessage)
            return;
        JSCValue* value = webkit_javascript_result_get_js_value(Result);
        if (!jsc_value_is_string(value))
            return;
        g_autofree char* text = jsc_value_to_string(value);
        self->OnPageMessage(text ? text : "");
    }

    static void OnPlayingAudio(GObject*, GParamSpec*, gpointer Self)
    {
        auto* self = static_cast<GtkWebViewPeer*>(Self);
        if (self->OnAudible)
            self->OnAudible(webkit_web_view_is_playing_audio(self->View()));
    }

    // The page's process ended. Ended by the program (the view going away)
    // is no loss; crashed or over its memory limit is.
    static void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason Reason, gpointer Self)
    {
        auto* peer = static_cast<GtkWebViewPeer*>(Self);
        if (Reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && peer->OnProcessGone)
            peer->OnProcessGone();
    }

    // A committed page has a network process and a page process: watch them.
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent Event, gpointer Self)
    {
        if (Event != WEBKIT_LOAD_COMMITTED)
            return;
        auto* self = static_cast<GtkWebViewPeer*>(Self);
        self->network_.Update();
        self->memory_.Update();
    }

    WebKitWebView* View() const { return WEBKIT_WEB_VIEW(widget_.Get()); }

    // ---- What the page asks for ----

    // A new window (window.open, target="_blank"). WebKit opens one only as
    // a view its host makes for it; whatever the answer, this host makes none.
    static GtkWidget* CreateRequested(WebKitWebView*, WebKitNavigationAction*, gpointer Self)
    {
        auto* self = static_cast<GtkWebViewPeer*>(Self);
        if (self->OnNewWindow)
            self->OnNewWindow();
        return nullptr;
    }

    // TRUE keeps the engine's print dialog from showing.
    static gboolean PrintRequested(WebKitWebView*, WebKitPrintOperation*, gpointer Self)
    {
        auto* self = static_cast<GtkWebViewPeer*>(Self);
        return self->OnPrint && !self->OnPrint();
    }

    // Runs before the view's own handler: TRUE keeps the key from the page.
    static gboolean KeyPressed(GtkWidget*, GdkEventKey* Event, gpointer Self)
    {
        auto* self = static_cast<GtkWebViewPeer*>(Self);
        return self->OnKey && !self->OnKey(KeystrokeOf(self->View(), *Event));
    }

    // ---- Script dialogs ----

    static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* Dialog, gpointer Self)
    {
        auto* self = static_cast<GtkWebViewPeer*>(Self);
        if (!self->OnPageDialog)
            return FALSE;
        self->ShowDialog(Dialog);
        return TRUE;
    }

    // Not modal: the window's close box, Alt+F4 and the skin's close button
    // go on working while the page waits for an answer.
    void ShowDialog(WebKitScriptDialog* Dialog)
    {
        auto d = std::make_unique<OpenDialog>();
        d->Request.reset(webkit_script_dialog_ref(Dialog));
        if (dialog_)  // the page is still waiting for the one before
            return;   // unanswered, closed at once
        const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(Dialog);
        backend::PageDialog request;
        request.What = type == WEBKIT_SCRIPT_DIALOG_ALERT    ? backend::PageDialog::Alert
                       : type == WEBKIT_SCRIPT_DIALOG_PROMPT ? backend::PageDialog::Prompt
                                                             : backend::PageDialog::Confirm;
        request.Text = webkit_script_dialog_get_message(Dialog);
        if (type == WEBKIT_SCRIPT_DIALOG_PROMPT)
            request.Default = webkit_script_dialog_prompt_get_default_text(Dialog);
        const PageBox answer = OnPageDialog(request);
        GtkWidget* box = NewMessageBox(answer.Title, request.Text,
                                       answer.Symbol == PageBox::Warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_QUESTION,
                                       answer.CanCancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
                                       GTK_DIALOG_DESTROY_WITH_PARENT);
        d->Box = AdoptSink(box);
        gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
        if (answer.Entry) {
            d->Entry = gtk_entry_new();
            gtk_entry_set_text(GTK_ENTRY(d->Entry), request.Default.c_str());
            gtk_entry_set_activates_default(GTK_ENTRY(d->Entry), TRUE);
            gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))), d->Entry);
            gtk_widget_show(d->Entry);
            gtk_widget_grab_focus(d->Entry);
        }
        d->Response = SignalConnection(box, "response", G_CALLBACK(OnDialogResponse), this);
        dialog_ = std::move(d);
        gtk_widget_show(box);
    }

    static void OnDialogResponse(GtkDialog*, gint Response, gpointer Self)
    {
        auto* self = static_cast<GtkWebViewPeer*>(Self);
        OpenDialog& d = *self->dialog_;
        if (Response == GTK_RESPONSE_OK) {
            switch (webkit_script_dialog_get_dialog_type(d.Request.get())) {
            case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
                webkit_script_dialog_confirm_set_confirmed(d.Request.get(), TRUE);
                break;
            case WEBKIT_SCRIPT_DIALOG_PROMPT:
                webkit_script_dialog_prompt_set_text(
                    d.Request.get(), d.Entry ? gtk_entry_get_text(GTK_ENTRY(d.Entry)) : "");
                break;
            default:
                break;
            }
        }
        self->dialog_.reset();  // closing it gives the page its answer
    }

    // ---- Downloads ----

    // Which addresses the user's own clicks led to, from the navigations
    // the view was asked to decide on; a download of such an address is the
    // user's, any other the page's own.
    void NoteNavigation(WebKitNavigationPolicyDecision* Decision)
    {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(Decision);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!uri)
            return;
        if (clicked_.size() > 64)
            clicked_.clear();
        if (webkit_navigation_action_is_user_gesture(action))
            clicked_[uri] = true;
        else
            clicked_.erase(uri);
    }

    bool ClickedFor(WebKitDownload* Download)
    {
        const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(Download));
        auto it = uri ? clicked_.find(uri) : clicked_.end();
        if (it == clicked_.end())
            return false;
        clicked_.erase(it);  // one click, one download
        return true;
    }

    static void OnDownloadStarted(WebKitWebContext*, WebKitDownload* Download, gpointer Self)
    {
        auto* self = static_cast<GtkWebViewPeer*>(Self);
        if (webkit_download_get_web_view(Download) != self->View() || !self->OnDownload)
            return;
        // One question at a time.
        if (!self->OnDownload(self->ClickedFor(Download)) || self->save_) {
            webkit_download_cancel(Download);
            return;
        }
        g_signal_connect_object(Download, "decide-destination", G_CALLBACK(OnDecideDestination), self->widget_.Get(),
                                G_CONNECT_DEFAULT);
    }

    // WebKit would save a download silently; ask the user where instead, and
    // save nothing unless they choose a place.
    static gboolean OnDecideDestination(WebKitDownload* Download, gchar* SuggestedName, gpointer View)
    {
        auto* self = static_cast<GtkWebViewPeer*>(g_object_get_data(G_OBJECT(View), kPeerKey));
        if (!self || self->save_) {
            webkit_download_cancel(Download);
            return TRUE;
        }
        self->AskWhereToSave(Download, SuggestedName);
        return TRUE;  // decided later, in OnSaveResponse
    }

    void AskWhereToSave(WebKitDownload* Download, const char* SuggestedName)
    {
        GtkWindow* parent = MainWindow();
        GtkWidget* chooser = gtk_file_chooser_dialog_new("另存为", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "取消(_C)",
                                                         GTK_RESPONSE_CANCEL, "保存(_S)", GTK_RESPONSE_ACCEPT, nullptr);
        auto request = std::make_unique<SaveRequest>();
        request->Download.reset(WEBKIT_DOWNLOAD(g_object_ref(Download)));
        request->Chooser = AdoptSink(chooser);
        gtk_window_set_destroy_with_parent(GTK_WINDOW(chooser), TRUE);
        gtk_window_set_position(GTK_WINDOW(chooser), GTK_WIN_POS_CENTER_ON_PARENT);
        gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
        gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
        gtk_file_chooser_set_current_folder(files, DownloadsFolder().c_str());
        if (SuggestedName && *SuggestedName) {
            g_autofree char* name = g_path_get_basename(SuggestedName);
            gtk_file_chooser_set_current_name(files, name);
        }
        request->Response = SignalConnection(chooser, "response", G_CALLBACK(OnSaveResponse), this);
        save_ = std::move(request);
        gtk_widget_show(chooser);
        HidePlaces(chooser, nullptr);
        // Over the window and no larger than it. The chooser picks its own
        // size (a remembered one, or one for a large screen) as it shows,
        // so this comes after.
        if (parent) {
            int x = 0, y = 0, width = 0, height = 0;
            gtk_window_get_position(parent, &x, &y);
            gtk_window_get_size(parent, &width, &height);
            const int w = width * 9 / 10, h = height * 9 / 10;
            gtk_window_resize(GTK_WINDOW(chooser), w, h);
            gtk_window_move(GTK_WINDOW(chooser), x + (width - w) / 2, y + (height - h) / 2);
        }
    }

    static void OnSaveResponse(GtkDialog* Chooser, gint Response, gpointer Self)
    {
        auto* self = static_cast<GtkWebViewPeer*>(Self);
        if (Response == GTK_RESPONSE_ACCEPT) {
            g_autofree char* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(Chooser));
            if (uri) {
                WebKitDownload* download = self->save_->Download.get();
                webkit_download_set_allow_overwrite(download, TRUE);  // the chooser asked already
                webkit_download_set_destination(download, uri);
                self->save_->Decided = true;
            }
        }
        self->save_.reset();  // cancels the download unless a place was chosen
    }

    // ---- Navigation decisions and failed loads ----

    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* Decision, WebKitPolicyDecisionType Type,
                                   gpointer Self)
    {
        auto* self = static_cast<GtkWebViewPeer*>(Self);
        if (Type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            self->NoteNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(Decision));
            return FALSE;
        }
        if (Type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        // A server's error answer to the page itself is shown as a failed
        // load: its own error page would sit outside what the crop shows.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(Decision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response))
            return FALSE;
        const guint status = webkit_uri_response_get_status_code(webkit_response_policy_decision_get_response(response));
        self->httpStatus_ = 0;
        if (status < 400 || !self->OnLoadError)
            return FALSE;
        self->httpStatus_ = static_cast<int>(status);
        webkit_policy_decision_ignore(Decision);
        return TRUE;
    }

    static gboolean OnLoadFailed(WebKitWebView* View, WebKitLoadEvent, gchar* FailingURI, GError* Error,
                                 gpointer Self)
    {
        auto* self = static_cast<GtkWebViewPeer*>(Self);
        const int status = std::exchange(self->httpStatus_, 0);
        if (!self->OnLoadError || g_error_matches(Error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
            return FALSE;
        LoadError error = Classify(Error);
        if (g_error_matches(Error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
            if (!status)
                return FALSE;  // the load became a download
            error.What = LoadError::HttpStatus;
            error.Status = status;
        }
        const std::string html = self->OnLoadError(error);
        webkit_web_view_load_alternate_html(View, html.c_str(), FailingURI, nullptr);
        return TRUE;
    }

    static constexpr const char* kPeerKey = "rurive-web-view-peer";

    Widget widget_;
    SignalConnection create_;
    SignalConnection permission_;
    SignalConnection print_;
    SignalConnection key_;
    SignalConnection scriptDialog_;
    SignalConnection decidePolicy_;
    SignalConnection loadFailed_;
    SignalConnection downloadStarted_;
    SignalConnection terminated_;
    SignalConnection committed_;
    NetworkProcessWatch network_;
    SignalConnection audible_;
    SignalConnection message_;
    PageMemoryWatch memory_;
    std::unique_ptr<MediaControls> media_;
    StreamVolume volume_;
    std::unique_ptr<OpenDialog> dialog_;
    std::unique_ptr<SaveRequest> save_;
    std::map<std::string, bool> clicked_;
    int httpStatus_ = 0;
};

}  // namespace
}  // namespace backend::gtk

std::unique_ptr<backend::WebViewPeer> backend::CreateWebViewPeer()
{
    return std::make_unique<gtk::GtkWebViewPeer>();
}
