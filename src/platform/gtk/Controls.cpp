// Panels and forms: GtkLayout containers, and the top-level window.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "../SkinLayout.h"
#include "Widgets.h"

namespace backend::gtk {

Widget::Widget(GtkWidget* W) : widget_(AdoptSink(W)) {}

Widget::~Widget()
{
    SetParent(nullptr);
    gtk_widget_destroy(widget_.get());
}

void Widget::SetBounds(const Bounds& B)
{
    bounds_ = B;
    gtk_widget_set_size_request(widget_.get(), B.Width, B.Height);
    if (parent_)
        gtk_layout_move(parent_, widget_.get(), B.Left, B.Top);
}

void Widget::SetParent(ContainerPeer* Parent)
{
    if (parent_)
        gtk_container_remove(GTK_CONTAINER(parent_), widget_.get());
    parent_ = nullptr;
    if (!Parent)
        return;
    auto* container = dynamic_cast<Container*>(Parent);
    parent_ = container->Layout();
    gtk_layout_put(parent_, widget_.get(), bounds_.Left, bounds_.Top);
    gtk_widget_show(widget_.get());
}

void Container::SetFocusChain(const std::vector<ControlPeer*>& Children)
{
    focusOrder_ = Children;
    GList* chain = nullptr;
    for (auto it = Children.rbegin(); it != Children.rend(); ++it)
        chain = g_list_prepend(chain, WidgetOf(**it));
    // Deprecated in favour of GTK 4's focus handling, but GTK 3's only way
    // to give a container an explicit tab order.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(GTK_CONTAINER(Layout()), chain);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_list_free(chain);
}

namespace {

GtkWindow* mainWindow = nullptr;

// The widget that takes the focus for a control: a button inside its event
// box, any other control itself.
GtkWidget* FocusTarget(const ControlPeer& Peer)
{
    GtkWidget* w = WidgetOf(Peer);
    return GTK_IS_EVENT_BOX(w) ? gtk_bin_get_child(GTK_BIN(w)) : w;
}

// Every control of Order that takes the focus, in tab order: a container's
// children in the container's place.
void FocusCycle(const std::vector<ControlPeer*>& Order, std::vector<GtkWidget*>& Cycle)
{
    for (ControlPeer* peer : Order) {
        if (auto* container = dynamic_cast<Container*>(peer))
            FocusCycle(container->FocusOrder(), Cycle);
        else
            Cycle.push_back(FocusTarget(*peer));
    }
}

class GtkPanelPeer final : public PanelPeer, public Container {
public:
    GtkPanelPeer() : widget_(gtk_layout_new(nullptr, nullptr)) {}

    void SetBounds(const Bounds& B) override { widget_.SetBounds(B); }
    void SetParent(ContainerPeer* Parent) override { widget_.SetParent(Parent); }
    void* Handle() const override { return widget_.Get(); }
    void SetFocusOrder(const std::vector<ControlPeer*>& Children) override { SetFocusChain(Children); }
    GtkLayout* Layout() const override { return GTK_LAYOUT(widget_.Get()); }

private:
    Widget widget_;
};

// A top-level window whose client area is a GtkLayout of the form's client
// size. The window cannot be resized when the border is fixed, and tells the
// window manager which functions its border icons allow.
class GtkFormPeer final : public FormPeer, public Container {
public:
    GtkFormPeer()
        : window_(AdoptSink(gtk_window_new(GTK_WINDOW_TOPLEVEL))), client_(AdoptSink(gtk_layout_new(nullptr, nullptr))),
          css_(gtk_css_provider_new())
    {
        static int serial = 0;
        name_ = "form" + std::to_string(++serial);
        gtk_widget_set_name(GTK_WIDGET(window_.get()), name_.c_str());
        gtk_container_add(GTK_CONTAINER(window_.get()), client_.get());
        gtk_widget_show(client_.get());
        gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window_.get())),
                                                  GTK_STYLE_PROVIDER(css_.get()),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        deleteEvent_ = SignalConnection(window_.get(), "delete-event", G_CALLBACK(OnDeleteEvent), this);
        realize_ = SignalConnection(window_.get(), "realize", G_CALLBACK(OnRealize), this);
        focus_ = SignalConnection(window_.get(), "focus", G_CALLBACK(OnFocus), this);
        setFocus_ = SignalConnection(window_.get(), "set-focus", G_CALLBACK(OnSetFocus), this);
        keyPress_ = SignalConnection(window_.get(), "key-press-event", G_CALLBACK(OnKey), this);
        keyRelease_ = SignalConnection(window_.get(), "key-release-event", G_CALLBACK(OnKey), this);
        if (!mainWindow)
            mainWindow = GTK_WINDOW(window_.get());
    }

    ~GtkFormPeer() override
    {
        skin_.reset();
        deleteEvent_.Disconnect();
        realize_.Disconnect();
        focus_.Disconnect();
        setFocus_.Disconnect();
        keyPress_.Disconnect();
        keyRelease_.Disconnect();
        if (mainWindow == GTK_WINDOW(window_.get()))
            mainWindow = nullptr;
        for (GtkCssProvider* css : {css_.get(), skinCss_.get()})
            if (css)
                gtk_style_context_remove_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window_.get())),
                                                             GTK_STYLE_PROVIDER(css));
        gtk_widget_destroy(GTK_WIDGET(window_.get()));
    }

    void SetBounds(const Bounds& B) override
    {
        clientSize_ = {B.Width, B.Height};
        gtk_window_move(GTK_WINDOW(window_.get()), B.Left, B.Top);
        gtk_widget_set_size_request(client_.get(), B.Width, B.Height);
    }
    void SetParent(ContainerPeer*) override {}
    void* Handle() const override { return window_.get(); }
    GtkLayout* Layout() const override { return GTK_LAYOUT(client_.get()); }
    void SetFocusOrder(const std::vector<ControlPeer*>& Children) override { SetFocusChain(Children); }

    void SetCaption(const std::string& Text) override { gtk_window_set_title(GTK_WINDOW(window_.get()), Text.c_str()); }

    // The skin's frame is part of the window; the window manager's, which
    // it adds once the window is shown, is not known before.
    TSize OuterSize() const override { return skinOuter_ ? *skinOuter_ : clientSize_; }

    void SetFixedBorder(bool Fixed) override
    {
        fixed_ = Fixed;
        gtk_window_set_resizable(GTK_WINDOW(window_.get()), !Fixed);
        ApplyFunctions();
    }

    void SetBorderIcons(unsigned Icons) override
    {
        icons_ = Icons;
        ApplyFunctions();
    }

    void SetFont(const FontDesc& Font) override
    {
        // Height in pixels at 96 dpi; GDK's scale factor scales it with the layout.
        const int px = Font.Height < 0 ? -Font.Height : Font.Height;
        std::string css = "#" + name_ + ", #" + name_ + " * { font-family: \"" + Font.Name +
                          "\", sans-serif; font-size: " + std::to_string(px) + "px; font-weight: " +
                          (Font.Bold ? "bold" : "normal") + "; font-style: " + (Font.Italic ? "italic" : "normal") +
                          "; }";
        if (Font.Underline || Font.StrikeOut)
            css += "#" + name_ + " label { text-decoration-line: " +
                   std::string(Font.Underline ? "underline " : "") + (Font.StrikeOut ? "line-through" : "") + "; }";
        gtk_css_provider_load_from_data(css_.get(), css.c_str(), -1, nullptr);
    }

    void Show() override
    {
        GtkWidget* w = GTK_WIDGET(window_.get());
        // The window class names the application as its title does; GDK
        // reads its own program class only when the display opens, which is
        // before the title is known.
        if (!gtk_widget_get_realized(w) && g_get_application_name()) {
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            gtk_window_set_wmclass(GTK_WINDOW(w), g_get_prgname(), g_get_application_name());
            G_GNUC_END_IGNORE_DEPRECATIONS
        }
        gtk_widget_show(w);
        // The first control of the tab order has the focus from the start:
        // with the station view first, keys reach the page without a click.
        std::vector<GtkWidget*> cycle;
        FocusCycle(FocusOrder(), cycle);
        for (GtkWidget* target : cycle)
            if (Focusable(target)) {
                gtk_widget_grab_focus(target);
                break;
            }
        gtk_window_present(GTK_WINDOW(window_.get()));
    }

    void Close() override { Closed(); }

    void ApplySkin(std::shared_ptr<TSkinFrame> Frame) override
    {
        const TSkinLook& look = Frame->Look();
        auto rgb = [](const TSkinColor& c) {
            return "rgb(" + std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B) + ")";
        };
        // The skin's colours and font for the window and its buttons, and for
        // its menu, whose entry under the pointer or keyboard is in the
        // skin's highlight (the theme's own would be lost under the menu's
        // background, leaving its white text on the skin's pale colour).
        const std::string css = "#" + name_ + " { background-color: " + rgb(look.BtnFace) + "; } #" + name_ +
                                " button label { font-family: \"" + look.FontName + "\", sans-serif; font-size: " +
                                std::to_string(look.FontHeight) + "px; color: black; } #" + name_ +
                                " button:disabled label { color: " + rgb(look.GrayText) + "; } #" + name_ +
                                " menu, #" + name_ + " menuitem { background-color: " + rgb(look.Window) + "; } #" +
                                name_ + " menuitem:hover { background-color: " + rgb(look.Highlight) +
                                "; } #" + name_ + " menuitem:hover * { color: black; }";
        skinCss_.reset(gtk_css_provider_new());
        gtk_css_provider_load_from_data(skinCss_.get(), css.c_str(), -1, nullptr);
        gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window_.get())),
                                                  GTK_STYLE_PROVIDER(skinCss_.get()),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
        skinOuter_ = Frame->Outer();
        skin_ = CreateSkinFrame(GTK_WINDOW(window_.get()), client_.get(), std::move(Frame), [this] { Closed(); });
    }

private:
    void Closed()
    {
        gtk_widget_hide(GTK_WIDGET(window_.get()));
        if (OnClosed)
            OnClosed();
    }

    void ApplyFunctions()
    {
        GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_.get()));
        if (!w)
            return;  // applied on realize
        unsigned functions = GDK_FUNC_MOVE;
        unsigned decorations = GDK_DECOR_BORDER | GDK_DECOR_TITLE;
        if (icons_ & kSystemMenu) {
            functions |= GDK_FUNC_CLOSE;
            decorations |= GDK_DECOR_MENU;
        }
        if (icons_ & kMinimize) {
            functions |= GDK_FUNC_MINIMIZE;
            decorations |= GDK_DECOR_MINIMIZE;
        }
        if ((icons_ & kMaximize) && !fixed_) {
            functions |= GDK_FUNC_MAXIMIZE;
            decorations |= GDK_DECOR_MAXIMIZE;
        }
        if (!fixed_) {
            functions |= GDK_FUNC_RESIZE;
            decorations |= GDK_DECOR_RESIZEH;
        }
        gdk_window_set_functions(w, static_cast<GdkWMFunction>(functions));
        // A skinned window draws its own frame: the window manager draws none.
        gdk_window_set_decorations(w, static_cast<GdkWMDecoration>(skin_ ? 0 : decorations));
    }

    static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer Self)
    {
        static_cast<GtkFormPeer*>(Self)->Closed();
        return TRUE;  // the peer destroys the window with the form
    }

    static void OnRealize(GtkWidget*, gpointer Self) { static_cast<GtkFormPeer*>(Self)->ApplyFunctions(); }

    // The web view gives up GTK's focus before it hands a Tab back (its page
    // has no element left), so the walk goes on from the last control that
    // had the focus.
    static void OnSetFocus(GtkWindow*, GtkWidget* Widget, gpointer Self)
    {
        if (Widget)
            static_cast<GtkFormPeer*>(Self)->lastFocus_ = Widget;
    }

    // Keys that go to the web view (the one control that is not a button)
    // are noted, to know them when the view hands them back. The engine
    // sends a key to its page and, when the page has no use for it, dispatches
    // it again, marking the view to pass its next key on instead of sending
    // it. If the focus has left the view meanwhile (a Tab past the page's
    // last element), that mark would stay and swallow the first key after
    // the view is entered again; so such a key is given to the view too.
    static gboolean OnKey(GtkWidget* Window, GdkEventKey* E, gpointer Self)
    {
        auto* self = static_cast<GtkFormPeer*>(Self);
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(Window));
        for (SentKey& sent : self->sentKeys_)
            if (sent.Widget && sent.Type == E->type && sent.Time == E->time && sent.Keyval == E->keyval &&
                sent.Keycode == E->hardware_keycode) {
                // Still in the view, the key goes to it as usual. (An input
                // method may send a key through twice; only the copy that
                // finds the focus gone is given to the view, once.)
                if (sent.Widget != focus) {
                    GtkWidget* view = sent.Widget;
                    sent.Widget = nullptr;
                    if (self->InCycle(view))
                        gtk_widget_event(view, reinterpret_cast<GdkEvent*>(E));
                }
                return FALSE;
            }
        if (!focus || GTK_IS_BUTTON(focus))
            return FALSE;
        self->sentKeys_[self->nextSent_++ % self->sentKeys_.size()] = {E->type, E->time, E->keyval,
                                                                        E->hardware_keycode, focus};
        if (E->type == GDK_KEY_PRESS &&
            (E->keyval == GDK_KEY_Tab || E->keyval == GDK_KEY_ISO_Left_Tab || E->keyval == GDK_KEY_KP_Tab))
            self->pageTab_ = E->time;
        return FALSE;
    }

    bool InCycle(GtkWidget* W)
    {
        std::vector<GtkWidget*> cycle;
        FocusCycle(FocusOrder(), cycle);
        return std::find(cycle.begin(), cycle.end(), W) != cycle.end();
    }

    static bool Focusable(GtkWidget* W)
    {
        return gtk_widget_get_visible(W) && gtk_widget_is_sensitive(W) && gtk_widget_get_can_focus(W);
    }

    // Tab and Shift+Tab walk the form's tab order as the portable layer gave
    // it, whatever the controls' positions (GTK's own walk skips a button
    // that reaches past the window). When the page in the web view has no
    // element left for a Tab, the engine hands the move back here.
    static gboolean OnFocus(GtkWidget* Window, GtkDirectionType Direction, gpointer Self)
    {
        if (Direction != GTK_DIR_TAB_FORWARD && Direction != GTK_DIR_TAB_BACKWARD)
            return FALSE;
        auto* self = static_cast<GtkFormPeer*>(Self);
        std::vector<GtkWidget*> cycle;
        FocusCycle(self->FocusOrder(), cycle);
        const int n = static_cast<int>(cycle.size());
        if (n == 0)
            return FALSE;
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(Window));
        int at = -1;
        for (int i = 0; i < n; ++i)
            if (focus ? focus == cycle[i] || gtk_widget_is_ancestor(focus, cycle[i]) : self->lastFocus_ == cycle[i])
                at = i;
        const int step = Direction == GTK_DIR_TAB_FORWARD ? 1 : -1;
        // A Tab the page had no use for comes back twice: the engine hands the
        // move on, and passes the key on too. Only the first moves.
        g_autoptr(GdkEvent) event = gtk_get_current_event();
        const bool fromEngine = !event || event->type != GDK_KEY_PRESS;
        const guint32 tab = fromEngine ? self->pageTab_ : event->key.time;
        if (fromEngine || tab == self->pageTab_) {
            if (tab && tab == self->movedOnTab_)
                return TRUE;
            self->movedOnTab_ = tab;
        }
        for (int k = 1; k <= n; ++k) {
            const int i = at < 0 ? (step > 0 ? k - 1 : n - k) : ((at + step * k) % n + n) % n;
            GtkWidget* target = cycle[i];
            if (!Focusable(target))
                continue;
            // The web view takes the focus as a whole; the next Tab goes on
            // into its page, which hands the focus back when it is done.
            gtk_widget_grab_focus(target);
            return TRUE;
        }
        return FALSE;
    }

    GObjectPtr<GtkWidget> window_;
    GObjectPtr<GtkWidget> client_;
    GObjectPtr<GtkCssProvider> css_;
    SignalConnection deleteEvent_;
    SignalConnection realize_;
    SignalConnection focus_;
    SignalConnection setFocus_;
    SignalConnection keyPress_;
    SignalConnection keyRelease_;
    struct SentKey {
        GdkEventType Type;
        guint32 Time;
        guint Keyval;
        guint16 Keycode;
        GtkWidget* Widget;  // compared before it is used: it may be gone
    };
    std::array<SentKey, 8> sentKeys_{};
    size_t nextSent_ = 0;
    GtkWidget* lastFocus_ = nullptr;  // compared, never used: it may be gone
    guint32 pageTab_ = 0;     // time of the last Tab that went to a control other than a button
    guint32 movedOnTab_ = 0;  // time of the Tab the focus last moved on
    GObjectPtr<GtkCssProvider> skinCss_;
    std::unique_ptr<SkinFrame> skin_;
    std::optional<TSize> skinOuter_;
    TSize clientSize_;
    std::string name_;
    bool fixed_ = false;
    unsigned icons_ = kSystemMenu | kMinimize | kMaximize;
};

}  // namespace

GtkWindow* MainWindow()
{
    return mainWindow;
}

}  // namespace backend::gtk

namespace backend {

std::unique_ptr<PanelPeer> CreatePanelPeer()
{
    return std::make_unique<gtk::GtkPanelPeer>();
}

std::unique_ptr<FormPeer> CreateFormPeer()
{
    return std::make_unique<gtk::GtkFormPeer>();
}

}  // namespace backend
