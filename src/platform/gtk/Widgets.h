// The GTK side of the control peers, shared by the peers of each control.
#pragma once

#include <gtk/gtk.h>

#include "../Backend.h"
#include "GObjectPtr.h"

namespace backend {

struct Image {
    GObjectPtr<GdkPixbuf> Pixbuf;
};

}  // namespace backend

namespace backend::gtk {

// The common part of every control: one widget placed in its parent's
// GtkLayout at its bounds. The widget has its own GdkWindow, so a control
// placed later lies on top of its earlier siblings, for drawing and clicks.
class Widget {
public:
    explicit Widget(GtkWidget* W);
    ~Widget();
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    GtkWidget* Get() const { return widget_.get(); }
    void SetBounds(const Bounds& B);
    void SetParent(ContainerPeer* Parent);

private:
    GObjectPtr<GtkWidget> widget_;
    GtkLayout* parent_ = nullptr;
    Bounds bounds_;
};

// GTK's side of every container: the GtkLayout its children are placed in.
// A GtkLayout draws into its own window, so it clips its children, and it
// asks for no more room than it is given, so nothing scrolls.
class Container {
public:
    virtual ~Container() = default;
    virtual GtkLayout* Layout() const = 0;
    // The children's tab order, as the portable layer gave it.
    const std::vector<ControlPeer*>& FocusOrder() const { return focusOrder_; }

protected:
    void SetFocusChain(const std::vector<ControlPeer*>& Children);

private:
    std::vector<ControlPeer*> focusOrder_;
};

inline GtkWidget* WidgetOf(const ControlPeer& Peer)
{
    return static_cast<GtkWidget*>(Peer.Handle());
}

// The main window, once a form peer exists: the parent of error boxes.
GtkWindow* MainWindow();

// The application's title, as the core last set it.
const std::string& ApplicationTitle();
// A message box, not yet shown: Text with Type's icon and Buttons, captioned
// Title, placed over the main window and owned by it while that is shown.
GtkWidget* NewMessageBox(const std::string& Title, const std::string& Text, GtkMessageType Type,
                         GtkButtonsType Buttons, GtkDialogFlags Flags);

// Draws each piece of a skin's images, stretched, nearest neighbour.
void DrawBlits(cairo_t* Cr, const TSkinImages& Images, const std::vector<TSkinBlit>& Blits);

// The skin's frame around a window's client area, for as long as it lives.
class SkinFrame {
public:
    virtual ~SkinFrame() = default;
};

// Replaces Window's decorations by the skin's Frame around Client; Close is
// what its close button does.
std::unique_ptr<SkinFrame> CreateSkinFrame(GtkWindow* Window, GtkWidget* Client, std::shared_ptr<TSkinFrame> Frame,
                                           std::function<void()> Close);

// The desktop's media controls for a web view, for as long as they live.
// They report what the user asks and show what the portable layer decides.
class MediaControls {
public:
    virtual ~MediaControls() = default;
    // Paused: the view is muted and the controls show it paused.
    virtual void SetPaused(bool Paused) = 0;
    // Play, Pause, PlayPause or Stop from the controls.
    std::function<void(WebViewPeer::MediaCommand)> OnCommand;
};

// Offers View to the desktop's media controls (MPRIS) once it plays sound.
std::unique_ptr<MediaControls> CreateMediaControls(GtkWidget* View);

}  // namespace backend::gtk
