// The skin on GTK: decoded images, and the frame and title bar the core's
// layout describes, drawn around a form's client area.
#include <gdk/gdkkeysyms.h>

#include <cstdlib>

#include "../SkinLayout.h"
#include "Widgets.h"

namespace backend {

std::shared_ptr<const Image> DecodeImage(std::span<const unsigned char> Png)
{
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader || !gdk_pixbuf_loader_write(loader, Png.data(), Png.size(), nullptr) ||
        !gdk_pixbuf_loader_close(loader, nullptr) || !gdk_pixbuf_loader_get_pixbuf(loader))
        throw ESkinError("The skin holds a damaged image");
    auto image = std::make_shared<Image>();
    image->Pixbuf.reset(GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader))));
    return image;
}

TSize ImageSize(const Image& Picture)
{
    return {gdk_pixbuf_get_width(Picture.Pixbuf.get()), gdk_pixbuf_get_height(Picture.Pixbuf.get())};
}

namespace gtk {

void DrawBlits(cairo_t* Cr, const TSkinImages& Images, const std::vector<TSkinBlit>& Blits)
{
    for (const TSkinBlit& b : Blits) {
        const TRect& s = b.Source;
        const TRect& d = b.Dest;
        if (s.Width <= 0 || s.Height <= 0 || d.Width <= 0 || d.Height <= 0)
            continue;
        cairo_save(Cr);
        cairo_rectangle(Cr, d.Left, d.Top, d.Width, d.Height);
        cairo_clip(Cr);
        cairo_translate(Cr, d.Left, d.Top);
        cairo_scale(Cr, double(d.Width) / s.Width, double(d.Height) / s.Height);
        gdk_cairo_set_source_pixbuf(Cr, Images.Get(b.Image).Pixbuf.get(), -s.Left, -s.Top);
        // Nearest neighbour: the skin's edges stay crisp when stretched.
        cairo_pattern_set_filter(cairo_get_source(Cr), CAIRO_FILTER_NEAREST);
        cairo_pattern_set_extend(cairo_get_source(Cr), CAIRO_EXTEND_PAD);
        cairo_paint(Cr);
        cairo_restore(Cr);
    }
}

namespace {

void SetColor(cairo_t* Cr, const TSkinColor& C)
{
    cairo_set_source_rgb(Cr, C.R / 255.0, C.G / 255.0, C.B / 255.0);
}

// The frame's pieces are widgets of their own laid over the window: the
// title bar and the left, right and bottom edges. Each draws the whole
// frame, clipped to itself; the title bar reports pointer events in the
// frame's coordinates.
class GtkSkinFrame final : public SkinFrame {
public:
    GtkSkinFrame(GtkWindow* Window, GtkWidget* Client, std::shared_ptr<TSkinFrame> Frame, std::function<void()> Close)
        : window_(Window), client_(Client), frame_(std::move(Frame)), close_(std::move(Close)),
          grid_(AdoptSink(gtk_layout_new(nullptr, nullptr)))
    {
        const TSize outer = frame_->Outer();
        const TRect client = frame_->Client();
        const TRect pieces[] = {frame_->TitleBar(), frame_->LeftEdge(), frame_->RightEdge(), frame_->BottomEdge()};

        // The frame is a layout of its own: the client area first, the edges
        // and title bar placed after it, so that they lie above whatever
        // reaches past the client area (the top row's last button, the
        // station view) and cut it off there.
        g_object_ref(client_);
        gtk_container_remove(GTK_CONTAINER(window_), client_);
        GtkLayout* layout = GTK_LAYOUT(grid_.get());
        gtk_widget_set_size_request(grid_.get(), outer.Width, outer.Height);
        gtk_layout_put(layout, client_, client.Left, client.Top);
        g_object_unref(client_);
        for (int i = 0; i < 4; ++i) {
            GtkWidget* piece = gtk_drawing_area_new();
            gtk_widget_set_size_request(piece, pieces[i].Width, pieces[i].Height);
            gtk_layout_put(layout, piece, pieces[i].Left, pieces[i].Top);
            signals_.emplace_back(piece, "draw", G_CALLBACK(OnDraw), this);
            pieces_[i] = piece;
        }
        // Only the title bar takes the pointer: the edges of a fixed window do nothing.
        gtk_widget_add_events(Title(), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                           GDK_LEAVE_NOTIFY_MASK);
        signals_.emplace_back(Title(), "button-press-event", G_CALLBACK(OnPress), this);
        signals_.emplace_back(Title(), "button-release-event", G_CALLBACK(OnRelease), this);
        signals_.emplace_back(Title(), "motion-notify-event", G_CALLBACK(OnMotion), this);
        signals_.emplace_back(Title(), "leave-notify-event", G_CALLBACK(OnLeave), this);
        gtk_container_add(GTK_CONTAINER(window_), grid_.get());
        gtk_widget_show_all(grid_.get());
        gtk_window_set_decorated(window_, FALSE);

        signals_.emplace_back(window_, "notify::is-active", G_CALLBACK(OnActiveChanged), this);
        signals_.emplace_back(window_, "notify::title", G_CALLBACK(OnActiveChanged), this);
        signals_.emplace_back(window_, "key-press-event", G_CALLBACK(OnKey), this);

    }

    ~GtkSkinFrame() override
    {
        signals_.clear();
        DropMenu();
    }

private:
    GtkWidget* Title() const { return pieces_[0]; }

    void Draw(GtkWidget* Piece, cairo_t* Cr)
    {
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(Piece, grid_.get(), 0, 0, &x, &y);
        cairo_translate(Cr, -x, -y);
        const TSkinFramePaint p = frame_->Paint(gtk_window_is_active(window_));
        DrawBlits(Cr, frame_->Images(), p.Blits);

        if (GList* icons = gtk_window_get_default_icon_list()) {
            GdkPixbuf* best = nullptr;
            for (GList* l = icons; l; l = l->next)
                if (!best || std::abs(gdk_pixbuf_get_width(GDK_PIXBUF(l->data)) - p.Icon.Width) <
                                 std::abs(gdk_pixbuf_get_width(best) - p.Icon.Width))
                    best = GDK_PIXBUF(l->data);
            cairo_save(Cr);
            cairo_translate(Cr, p.Icon.Left, p.Icon.Top);
            cairo_scale(Cr, double(p.Icon.Width) / gdk_pixbuf_get_width(best),
                        double(p.Icon.Height) / gdk_pixbuf_get_height(best));
            gdk_cairo_set_source_pixbuf(Cr, best, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(Cr), CAIRO_FILTER_NEAREST);
            cairo_paint(Cr);
            cairo_restore(Cr);
            g_list_free(icons);
        }

        if (const char* caption = gtk_window_get_title(window_)) {
            PangoLayout* layout = gtk_widget_create_pango_layout(Title(), caption);
            PangoFontDescription* font = pango_font_description_from_string(p.FontName.c_str());
            pango_font_description_set_absolute_size(font, p.FontHeight * PANGO_SCALE);
            pango_font_description_set_weight(font, p.Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
            pango_layout_set_font_description(layout, font);
            pango_font_description_free(font);
            int tw = 0, th = 0;
            pango_layout_get_pixel_size(layout, &tw, &th);
            const double ty = p.Caption.Top + (p.Caption.Height - th) / 2.0;
            cairo_save(Cr);
            cairo_rectangle(Cr, p.Caption.Left, p.Caption.Top, p.Caption.Width + 1, p.Caption.Height);
            cairo_clip(Cr);
            if (p.Shadow) {
                SetColor(Cr, *p.Shadow);
                cairo_move_to(Cr, p.Caption.Left + 1, ty + 1);
                pango_cairo_show_layout(Cr, layout);
            }
            SetColor(Cr, p.Text);
            cairo_move_to(Cr, p.Caption.Left, ty);
            pango_cairo_show_layout(Cr, layout);
            cairo_restore(Cr);
            g_object_unref(layout);
        }
    }

    // Carries out what the frame asks for after a pointer or key event.
    void Act(TSkinAction Action, const GdkEvent* Trigger)
    {
        switch (Action) {
        case TSkinAction::None:
            return;
        case TSkinAction::Redraw:
            break;
        case TSkinAction::BeginMove: {
            int x = 0, y = 0;
            guint button = 0;
            if (Trigger && Trigger->type == GDK_BUTTON_PRESS) {
                x = static_cast<int>(Trigger->button.x_root);
                y = static_cast<int>(Trigger->button.y_root);
                button = Trigger->button.button;
            } else {
                GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
                gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), nullptr, &x,
                                        &y);
            }
            gtk_window_begin_move_drag(window_, static_cast<int>(button), x, y,
                                       Trigger ? gdk_event_get_time(Trigger) : GDK_CURRENT_TIME);
            break;
        }
        case TSkinAction::PopupMenu:
            PopupMenu(Trigger);
            break;
        case TSkinAction::Close:
            close_();
            return;  // the window may be gone
        case TSkinAction::Minimize:
            gtk_window_iconify(window_);
            break;
        }
        for (GtkWidget* w : pieces_)
            gtk_widget_queue_draw(w);
    }

    // The menu is built afresh each time it opens: the program's entries
    // show the state of that moment (the sleep timer's time left).
    void BuildMenu()
    {
        DropMenu();
        menu_ = AdoptSink(gtk_menu_new());
        FillMenu(menu_.get(), frame_->SystemMenu());
        gtk_widget_show_all(menu_.get());
        gtk_menu_attach_to_widget(GTK_MENU(menu_.get()), Title(), nullptr);
    }

    void FillMenu(GtkWidget* Menu, const std::vector<TSystemMenuItem>& Entries)
    {
        GSList* group = nullptr;
        for (const TSystemMenuItem& entry : Entries) {
            if (entry.Label.empty()) {
                gtk_menu_shell_append(GTK_MENU_SHELL(Menu), gtk_separator_menu_item_new());
                group = nullptr;
                continue;
            }
            const std::string label = entry.Accelerator.empty() ? entry.Label : entry.Label + "\t" + entry.Accelerator;
            GtkWidget* item = nullptr;
            if (entry.Radio) {
                // Marked before the handler is connected: marking activates.
                item = gtk_radio_menu_item_new_with_mnemonic(group, label.c_str());
                group = gtk_radio_menu_item_get_group(GTK_RADIO_MENU_ITEM(item));
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.Checked);
            } else {
                item = gtk_menu_item_new_with_mnemonic(label.c_str());
            }
            gtk_widget_set_sensitive(item, entry.Enabled);
            if (!entry.Submenu.empty()) {
                GtkWidget* submenu = gtk_menu_new();
                FillMenu(submenu, entry.Submenu);
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
            } else if (entry.Choose) {
                choices_.push_back(entry.Choose);
                g_object_set_data(G_OBJECT(item), "menu-choice", GINT_TO_POINTER(static_cast<int>(choices_.size())));
                menuSignals_.emplace_back(item, "activate", G_CALLBACK(OnMenuChoice), this);
            } else {
                g_object_set_data(G_OBJECT(item), "skin-action", GINT_TO_POINTER(static_cast<int>(entry.Action)));
                menuSignals_.emplace_back(item, "activate", G_CALLBACK(OnMenuItem), this);
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(Menu), item);
        }
    }

    void DropMenu()
    {
        menuSignals_.clear();
        choices_.clear();
        if (menu_)
            gtk_widget_destroy(menu_.get());
        menu_.reset();
    }

    void PopupMenu(const GdkEvent* Trigger)
    {
        if (!frame_->HasSystemMenu())
            return;
        BuildMenu();
        if (Trigger && Trigger->type == GDK_BUTTON_PRESS)
            gtk_menu_popup_at_pointer(GTK_MENU(menu_.get()), Trigger);
        else
            gtk_menu_popup_at_widget(GTK_MENU(menu_.get()), Title(), GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST,
                                     Trigger);
    }

    // The event's position in the frame's coordinates.
    std::pair<int, int> At(GtkWidget* Piece, double X, double Y) const
    {
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(Piece, grid_.get(), static_cast<int>(X), static_cast<int>(Y), &x, &y);
        return {x, y};
    }

    static gboolean OnDraw(GtkWidget* W, cairo_t* Cr, gpointer Self)
    {
        static_cast<GtkSkinFrame*>(Self)->Draw(W, Cr);
        return TRUE;
    }

    static gboolean OnPress(GtkWidget* W, GdkEventButton* E, gpointer Self)
    {
        auto* s = static_cast<GtkSkinFrame*>(Self);
        if (E->type != GDK_BUTTON_PRESS && E->type != GDK_2BUTTON_PRESS)
            return TRUE;
        const auto [x, y] = s->At(W, E->x, E->y);
        s->Act(s->frame_->PointerDown(x, y, static_cast<int>(E->button), E->type != GDK_BUTTON_PRESS),
               reinterpret_cast<GdkEvent*>(E));
        return TRUE;
    }

    static gboolean OnRelease(GtkWidget* W, GdkEventButton* E, gpointer Self)
    {
        auto* s = static_cast<GtkSkinFrame*>(Self);
        const auto [x, y] = s->At(W, E->x, E->y);
        s->Act(s->frame_->PointerUp(x, y, static_cast<int>(E->button)), reinterpret_cast<GdkEvent*>(E));
        return TRUE;
    }

    static gboolean OnMotion(GtkWidget* W, GdkEventMotion* E, gpointer Self)
    {
        auto* s = static_cast<GtkSkinFrame*>(Self);
        const auto [x, y] = s->At(W, E->x, E->y);
        s->Act(s->frame_->PointerMove(x, y), reinterpret_cast<GdkEvent*>(E));
        return FALSE;
    }

    static gboolean OnLeave(GtkWidget*, GdkEventCrossing* E, gpointer Self)
    {
        auto* s = static_cast<GtkSkinFrame*>(Self);
        s->Act(s->frame_->PointerLeave(), reinterpret_cast<GdkEvent*>(E));
        return FALSE;
    }

    static void OnActiveChanged(GObject*, GParamSpec*, gpointer Self)
    {
        static_cast<GtkSkinFrame*>(Self)->Act(TSkinAction::Redraw, nullptr);
    }

    // Alt+Space opens the system menu; Alt+F4 closes, as the window
    // manager's frame would have done.
    static gboolean OnKey(GtkWidget*, GdkEventKey* E, gpointer Self)
    {
        auto* s = static_cast<GtkSkinFrame*>(Self);
        if (!(E->state & GDK_MOD1_MASK))
            return FALSE;
        const TSkinAction action = s->frame_->AltKey(E->keyval == GDK_KEY_F4, E->keyval == GDK_KEY_space);
        if (action == TSkinAction::None)
            return FALSE;
        s->Act(action, reinterpret_cast<GdkEvent*>(E));
        return TRUE;
    }

    // The program's own entry. A group of choices activates the entry it
    // unmarks too: only the entry marked now is the user's choice.
    static void OnMenuChoice(GtkMenuItem* Item, gpointer Self)
    {
        auto* s = static_cast<GtkSkinFrame*>(Self);
        if (GTK_IS_CHECK_MENU_ITEM(Item) && !gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(Item)))
            return;
        const int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(Item), "menu-choice"));
        if (index < 1 || index > static_cast<int>(s->choices_.size()))
            return;
        const std::function<void()> choose = s->choices_[static_cast<size_t>(index - 1)];
        choose();
    }

    static void OnMenuItem(GtkMenuItem* Item, gpointer Self)
    {
        const auto action = static_cast<TSkinAction>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(Item), "skin-action")));
        static_cast<GtkSkinFrame*>(Self)->Act(action, nullptr);
    }

    GtkWindow* window_;
    GtkWidget* client_;
    std::shared_ptr<TSkinFrame> frame_;
    std::function<void()> close_;
    GObjectPtr<GtkWidget> grid_;  // the frame's layout
    // Owned by grid_ through GTK's containment: title bar, left, right, bottom.
    GtkWidget* pieces_[4] = {};
    GObjectPtr<GtkWidget> menu_;
    std::vector<std::function<void()>> choices_;  // the program's entries in menu_
    std::vector<SignalConnection> menuSignals_;   // of menu_'s items
    std::vector<SignalConnection> signals_;
};

}  // namespace

std::unique_ptr<SkinFrame> CreateSkinFrame(GtkWindow* Window, GtkWidget* Client, std::shared_ptr<TSkinFrame> Frame,
                                           std::function<void()> Close)
{
    return std::make_unique<GtkSkinFrame>(Window, Client, std::move(Frame), std::move(Close));
}

}  // namespace gtk
}  // namespace backend
