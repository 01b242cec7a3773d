// The contract between the portable platform layer and a backend: what
// every backend (GTK, Win32, the display-less dummy) must do, and nothing
// more. The portable classes (TForm, TPanel, TBitBtn, TWebBrowser, TTimer,
// TSkinData, TApplication) hold every setting and all policy: the order of
// loading, the tab order, the skin's layout, the timer's non-re-entry, the
// wording of errors. A backend only creates native objects, draws what it
// is told where it is told, dispatches events and calls its platform.
//
// Threads: everything here is called on the main thread, and every
// callback a backend makes (OnClick, OnClosed, a timer's tick, a skin
// frame's pointer events) is made on the main thread from its event loop.
//
// Coordinates: pixels at 96 dots per inch. A backend that scales for other
// resolutions scales every position and size alike.
//
// Native handles (ControlPeer::Handle), by backend and kind of peer:
//
//   peer      | gtk                         | win32                   | dummy
//   ----------+-----------------------------+-------------------------+-----------
//   form      | GtkWindow*                  | HWND, top-level window  | the peer
//   panel     | GtkLayout* (clips children) | HWND, child window      | the peer
//   button    | GtkEventBox* holding button | HWND, owner-drawn button| the peer
//   web view  | WebKitWebView*              | HWND, the control's site| the peer
//
// No toolkit type appears in this header.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "SkinLayout.h"

namespace backend {

struct Bounds {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const Bounds&) const = default;
};

// Border icons of a form, as a bit mask.
enum BorderIcon : unsigned { kSystemMenu = 1u << 0, kMinimize = 1u << 1, kMaximize = 1u << 2 };

// A font as a form definition describes it.
struct FontDesc {
    std::string Name;
    int Height = 0;  // negative: character height in pixels; positive: cell height
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
};

// A decoded picture, defined by each backend.
struct Image;
// Decodes a PNG file; throws ESkinError when it cannot be decoded.
std::shared_ptr<const Image> DecodeImage(std::span<const unsigned char> Png);
// The picture's size in pixels.
TSize ImageSize(const Image& Picture);

class ContainerPeer;

// Every control's peer. A peer is created without a parent and shows
// nothing until SetParent places it.
//
// Peers derive virtually, so that a backend can share one implementation
// of the control part among its kinds of peer.
class ControlPeer {
public:
    virtual ~ControlPeer() = default;
    // A child control: Left, Top in its parent's client area, Width, Height
    // its whole size; whatever lies outside the parent's client area is cut
    // off (children are clipped, never scrolled into view).
    // A form: Left, Top is the screen position of the window's outer
    // top-left corner (its frame included); Width, Height is the size of its
    // client area, the frame added around it.
    // May be called before and after SetParent; the last call holds.
    virtual void SetBounds(const Bounds& B) = 0;
    // Places the control in Parent's client area at its bounds, visible, on
    // top of every child Parent already holds: stacking follows the order of
    // these calls, for drawing and for clicks. Null takes it out again. A
    // form is never given a parent.
    virtual void SetParent(ContainerPeer* Parent) = 0;
    // The native object, of the kind the table above gives.
    virtual void* Handle() const = 0;
};

class ContainerPeer : public virtual ControlPeer {
public:
    // The tab order of the container's children, first to last: Tab moves
    // the keyboard focus through them in this order, Shift+Tab in exactly
    // the reverse, wrapping round, whatever part of a control lies outside
    // its parent. A container among them is walked in its place (Tab enters
    // at its first child, Shift+Tab at its last); a web view takes the focus
    // as a whole, and Tab then moves through its page's own elements before
    // the focus leaves it, in both directions. Independent of stacking; the
    // list holds only children that take focus. Called once the definition
    // has been read, after every SetParent.
    virtual void SetFocusOrder(const std::vector<ControlPeer*>& Children) = 0;
};

class PanelPeer : public virtual ContainerPeer {};

// The skin's frame drawn around a form's client area, as the backend sees
// it: the portable layout (SkinLayout.h) says what to draw where and what
// a pointer event means; the backend draws and reports.
class FormPeer : public virtual ContainerPeer {
public:
    // UTF-8, as every text in this contract.
    virtual void SetCaption(const std::string& Text) = 0;
    // A fixed border cannot be resized by the user and has no maximise box.
    virtual void SetFixedBorder(bool Fixed) = 0;
    virtual void SetBorderIcons(unsigned Icons) = 0;
    // The font of the window, inherited by every control in it.
    virtual void SetFont(const FontDesc& Font) = 0;
    // The size of the whole window SetBounds places: the client area with
    // the frame around it (the skin's once applied, otherwise the system's
    // as far as the backend can know it before the window is shown).
    virtual TSize OuterSize() const = 0;
    // Shows the window, active, at its bounds, with the keyboard focus on
    // the first control of its tab order.
    virtual void Show() = 0;
    // Hides the window and calls OnClosed, as a close by the user does.
    virtual void Close() = 0;
    // From now on the window draws Frame (its own frame, title bar and
    // caption buttons) in place of the system's frame, with the same client
    // area at the same screen position of the outer corner. The backend
    // draws Frame.Paint() whenever the frame needs drawing (and when the
    // window becomes active or inactive), forwards pointer events over the
    // frame to Frame and carries out the actions they return. Alt+F4 closes
    // and Alt+Space opens the system menu, if the frame has them.
    virtual void ApplySkin(std::shared_ptr<TSkinFrame> Frame) = 0;
    // Called when the window has been closed, by the user or by Close().
    std::function<void()> OnClosed;
};

// Why a page could not be shown.
struct LoadError {
    // Insecure: the secure connection (TLS and its certificate) failed.
    // EngineTooOld: the system's engine cannot play a station at all (it
    // has no HTML5 audio); NoMediaPlayback: the engine could, but the system
    // lacks the media platform it plays through (Windows N and KN editions
    // without their Media Feature Pack). The view then loads nothing.
    enum Kind { HttpStatus, CannotConnect, ConnectionLost, TimedOut, Other, EngineTooOld, Insecure, NoMediaPlayback };
    Kind What = Other;
    int Status = 0;       // the server's answer, for HttpStatus
    // The engine's own words; its name and version, for EngineTooOld; the
    // missing platform's name, for NoMediaPlayback.
    std::string Message;
};

// A page's alert() or confirm() (and prompt(), where the engine lets its
// host answer it).
struct PageDialog {
    enum Kind { Alert, Confirm, Prompt };
    Kind What = Alert;
    std::string Text;
    std::string Default;  // the answer a prompt suggests
};

// How a page dialog is put to the user: a message box of the program's own
// over the main window. OK gives the page its answer (confirm() true, the
// entry's text for prompt()); Cancel, Escape or closing the box gives it
// the refusal (confirm() false, prompt() null).
struct PageBox {
    std::string Title;
    enum Icon { Warning, Question };
    Icon Symbol = Warning;
    bool CanCancel = false;  // OK and Cancel, or OK alone
    bool Entry = false;      // a text field, holding the dialog's Default
};

// A key pressed while the view has the keyboard focus, before the engine
// acts on it.
struct Keystroke {
    enum Key { Letter, Tab, Backspace, Left, Right, F5, BrowserBack, BrowserForward, BrowserRefresh, Other };
    Key What = Other;
    char Character = 0;  // 'A' to 'Z', for a Letter
    bool Ctrl = false, Alt = false, Shift = false;
    bool InTextField = false;  // the page's focus is in a field that takes text
};

// The web view. Besides loading what it is told, a backend reports what a
// page asks of its host (the On... callbacks below, all called on the main
// thread while the engine waits for the answer) and carries out the answer
// it gets; it decides none of them itself. Where a callback is unset, the
// engine does what it does by default.
class WebViewPeer : public virtual ControlPeer {
public:
    // Starts loading URL and returns at once; throws EWebBrowserError with
    // the engine's or the system's message when the view refuses it.
    virtual void Navigate(const std::u16string& URL) = 0;
    // Called when the main page cannot be loaded; returns the HTML shown in
    // its place. Unset: the engine shows its own error.
    std::function<std::string(const LoadError&)> OnLoadError;
    // Called when the engine's page process ended without the program
    // asking (a crash, a kill, its memory limit), and when a process the
    // page's loads go through did (the network process).
    std::function<void()> OnProcessGone;
    // The page asks for a new window (window.open, a link to another
    // target). True: the engine goes on as it does by default; false: no
    // window opens and the page's request comes to nothing.
    std::function<bool()> OnNewWindow;
    // A load turned into a download; UserClicked when a click (or Enter) of
    // the user's in the view started it, one download per click. True: the
    // user is asked where to save it; false: it is cancelled, nothing saved.
    std::function<bool(bool UserClicked)> OnDownload;
    // The page's script dialog; the answer says how to ask the user.
    std::function<PageBox(const PageDialog&)> OnPageDialog;
    // The page asks to print, or for the print preview or the page setup.
    // True: the engine's own dialog shows; false: nothing shows and the
    // page's print() returns at once.
    std::function<bool()> OnPrint;
    // A key for the engine. True: the page gets it; false: neither the page
    // nor the engine's own commands see it.
    std::function<bool(const Keystroke&)> OnKey;
    // The page asks to close its window (window.close()). True: the engine
    // does what it does by default; false: the view stays. (An engine that
    // never closes a view by itself need not report it.)
    std::function<bool()> OnCloseRequest;

    // ---- The station's sound ----
    //
    // The portable layer decides when the station should be sounding and is
    // not, and what the user's pause means; a backend runs the layer's page
    // script, reports what the script and the engine say, and carries out
    // what it is told.

    // From now on, runs Source in every frame of every document the view
    // shows (pages, their frames, the program's own error pages): as soon as
    // the frame's document exists where the engine allows it, otherwise
    // once it has loaded, and once per document. Source is an ES5 function
    // expression taking one argument, a function of one string that hands
    // the string to OnPageMessage; the backend calls Source with it. A page
    // can call that channel too: its messages are never trusted.
    virtual void SetPageScript(const std::string& Source) = 0;
    // A message the page script (or the page) sent, as sent; on the main
    // thread, after the script's call has returned or while it waits.
    std::function<void(const std::string& Message)> OnPageMessage;
    // Runs Code in the top frame of the document shown now, if there is one;
    // its result and its errors are ignored. Returns at once.
    virtual void RunScript(const std::string& Code) = 0;
    // The engine's own word on whether the view is making sound now, each
    // time it changes. An engine that cannot tell never calls it.
    std::function<void(bool Audible)> OnAudible;

    // What the desktop's media controls or the keyboard's media keys ask of
    // the station (GTK: MPRIS; Windows: WM_APPCOMMAND to the window).
    enum class MediaCommand { Play, Pause, PlayPause, Stop };
    std::function<void(MediaCommand)> OnMediaCommand;
    // Paused: the media controls show the station as paused, and the view
    // makes no sound, whatever its page still plays; not paused: the view
    // sounds again. (The portable layer stops the page's players itself,
    // through the page script; this silences what the script cannot reach,
    // such as Web Audio, and shows a pause made in the page as a pause.)
    virtual void SetPaused(bool Paused) = 0;
    // From now on the view's sound is at most Limit (0 to 1) of its full
    // amplitude, whatever the page does (its players' volume, a reload, a
    // new stream): set on the program's own sound (GTK: the volume of the
    // view's streams on the sound server; Windows: the process's audio
    // session on the default output, whichever device that becomes), never
    // on the system's volume. A page's own volume below
    // Limit stays as the page set it, and comes back when Limit rises
    // again. 1 lifts the limit.
    virtual void SetVolumeLimit(double Limit) = 0;
};

class ButtonPeer : public virtual ControlPeer {
public:
    // A push button: a click, Space or Enter while it has the focus call
    // OnClick once.
    virtual void SetCaption(const std::string& Text) = 0;
    // A Windows bitmap (BMP file), drawn left of the caption, the two
    // centred together, 4 pixels apart; every pixel of the bitmap's
    // bottom-left pixel's colour is transparent. Throws EReadError when it
    // cannot be decoded.
    virtual void SetGlyph(std::span<const unsigned char> Bitmap) = 0;
    // From now on the face is drawn from Face (SkinLayout.h) by the button's
    // state, with the caption in the skin's font.
    virtual void ApplySkin(std::shared_ptr<const TSkinButtonFace> Face) = 0;
    // Called when the user clicks the button.
    std::function<void()> OnClick;
};

// What the system says about the machine's network and power, for as long
// as the watch lives. Each callback comes on the main thread, from the event
// loop, at most once per change the system reports.
class SystemWatchPeer {
public:
    virtual ~SystemWatchPeer() = default;
    // The machine has a network again (a connection came up, or one that
    // was there changed, as a lease renewed or a Wi-Fi roam does). GTK:
    // GNetworkMonitor; Windows: the network list manager or the IP
    // interface change notification.
    std::function<void()> OnNetworkUp;
    // The machine woke from sleep or hibernation. GTK: logind's
    // PrepareForSleep(false) on the system bus; Windows: WM_POWERBROADCAST
    // with PBT_APMRESUMEAUTOMATIC.
    std::function<void()> OnResumed;
};

class TimerPeer {
public:
    virtual ~TimerPeer() = default;
    // Calls Tick every Milliseconds on the main thread, from the event loop,
    // until Stop(); false when the system refuses the timer. Started again,
    // from within Tick as well, it ticks at the new interval only, counted
    // from then, with the new Tick. Tick may come while an earlier Tick is
    // still running, when its handler pumps events (ProcessPending): TTimer
    // keeps ticks from nesting, not the backend.
    virtual bool Start(unsigned Milliseconds, std::function<void()> Tick) = 0;
    // No Tick comes after this returns.
    virtual void Stop() = 0;
};

std::unique_ptr<FormPeer> CreateFormPeer();
std::unique_ptr<TimerPeer> CreateTimerPeer();
std::unique_ptr<ButtonPeer> CreateButtonPeer();
std::unique_ptr<PanelPeer> CreatePanelPeer();
std::unique_ptr<WebViewPeer> CreateWebViewPeer();
// Watches the system until the watch is destroyed; where the system cannot
// be watched, a watch that never calls.
std::unique_ptr<SystemWatchPeer> CreateSystemWatchPeer();

// Prepares the platform for the program (display, message queue, the
// system's component model); throws EOutOfResources when it cannot.
void Initialize();
// Runs the event loop until Quit(); returns at once if Quit() came first.
void RunLoop();
// Ends RunLoop; may be called before it, from a handler, or from a nested
// loop (a message box), which it also ends.
void Quit();
// Dispatches every pending event and returns when none is left.
void ProcessPending();
// The standard error box, modal, over the main window: Text, caption
// Title, one OK button, the error (stop) icon. Returns when it is closed.
void ShowErrorBox(const std::string& Title, const std::string& Text);
// A modal message box with one OK button and the information icon.
void ShowMessageBox(const std::string& Title, const std::string& Text);
// The last-chance box, task-modal: caption Title, the error icon, Text.
// Where no box can be shown (no display) Text goes to the console instead;
// a backend that can show the box may also write Text there.
void ShowFatalBox(const std::string& Title, const std::string& Text);
// The work area of each monitor: the part of it that panels and task bars
// leave to windows, in the coordinates of a form's bounds. Empty when the
// backend cannot tell. Where a window opens is the portable layer's
// decision (Placement.h); the backend only reports.
std::vector<Bounds> WorkAreas();
// The program file's name, for the last-chance report.
std::string ModuleName();
// The application's icon, from a Windows icon file: every window without an
// icon of its own shows it. Throws EReadError when it cannot be decoded.
void SetApplicationIcon(std::span<const unsigned char> IconFile);
// The application's name as the desktop shows it (taskbar, window class).
void SetApplicationTitle(const std::string& Title);

// The program's own settings, a small text (the portable layer's JSON), kept
// for the user across restarts: GTK in rurive-musicbox/settings.json under
// $XDG_CONFIG_HOME (or ~/.config), Windows in the registry under HKCU.
struct StoredSettings {
    // Missing: none kept yet; Unreadable: kept, but they cannot be read.
    enum State { Missing, Unreadable, Read };
    State What = Missing;
    std::string Text;  // for Read
};
StoredSettings ReadSettings();
// Replaces the settings by Text as a whole, so that a reader never sees a
// part of it (GTK: a temporary file renamed over the old); false when they
// could not be written, the old ones then kept.
bool WriteSettings(const std::string& Text);

// Hands Address, unchanged, to the system's web browser as its command line
// and returns at once, without waiting for the browser; nothing started is
// left behind unreaped. At most one browser starts per call: where the
// system's designated browser cannot be started at all, a web address goes
// to the user's default browser instead. Nothing is reported.
void LaunchBrowser(const std::string& Address);
// Whether this system can hand a process's resident memory back on
// request; decided once, before the program's own code runs.
bool MemoryTrimSupported();
// Asks the system to take back as many of the process's resident pages as
// it can without losing any data; they come back on their next use.
void TrimWorkingSet();

}  // namespace backend
