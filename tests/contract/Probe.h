// What the backend-contract suite needs to see of a backend beyond the
// contract itself: one probe per backend, looking at the native side.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Backend.h"

namespace contract {

struct BoxSeen {
    enum Kind { NoIcon, ErrorIcon, InformationIcon, WarningIcon, QuestionIcon } Icon = NoIcon;
    std::string Title, Text;
    int Buttons = 0;
    bool Modal = false;
};

// What a page may ask for that its engine would go ahead with by itself.
enum class PageRequest { NewWindow, Print, CloseWindow };

class Probe {
public:
    virtual ~Probe() = default;
    // Runs the backend's event loop for about Duration (the dummy backend
    // fires its timers as that much time would).
    virtual void RunFor(std::chrono::milliseconds Duration) = 0;
    // Shows Form and waits until the native side has it on screen.
    virtual void ShowAndSettle(backend::FormPeer& Form) = 0;
    // A child's place and size in its parent's client area, as the native
    // side has it.
    virtual backend::Bounds Placed(const backend::ControlPeer& Child) = 0;
    // The form's outer top-left on the screen and its client area's size.
    virtual backend::Bounds Window(const backend::FormPeer& Form) = 0;
    // The whole window on the screen, its frame included.
    virtual backend::Bounds Outer(const backend::FormPeer& Form) = 0;
    // A click by the user at (X, Y) of Form's client area; returns once the
    // click has been handled.
    virtual void ClickAt(const backend::FormPeer& Form, int X, int Y) = 0;
    // Presses Tab (Shift+Tab when not Forward) Count times in Form and
    // returns, after each press, which of Known holds the focus (null when
    // none of them does).
    virtual std::vector<const backend::ControlPeer*> Tab(const backend::FormPeer& Form,
                                                         const std::vector<const backend::ControlPeer*>& Known,
                                                         int Count, bool Forward) = 0;
    // Presses a key (Space or Enter) while Peer has the focus.
    virtual void PressKey(const backend::FormPeer& Form, const backend::ControlPeer& Peer, bool Enter) = 0;
    // The caption the native side shows.
    virtual std::string Caption(const backend::ControlPeer& Peer) = 0;
    // The colour (0xRRGGBB) drawn at (X, Y) of a control; nullopt where the
    // backend draws nothing.
    virtual std::optional<std::uint32_t> Pixel(const backend::ControlPeer& Peer, int X, int Y) = 0;
    // Runs Show, which opens a modal box, and returns what the box showed;
    // the probe closes it with its OK button.
    virtual BoxSeen WatchBox(const std::function<void()>& Show) = 0;

    // ---- What a page asks of a web view, raised as its engine raises it.
    // View lies in Form, shown; where the engine needs a page to ask, the
    // probe loads one of its own into View first.

    // Whether the engine goes ahead with the page's Request; nullopt where
    // this engine never does it by itself, so that there is nothing to stop.
    virtual std::optional<bool> PageRequestGoesAhead(backend::FormPeer& Form, backend::WebViewPeer& View,
                                                     PageRequest Request) = 0;
    // Whether a download the page starts goes on to ask where to save it:
    // one started by the user's click on a link of the page when Clicked,
    // one the page's script starts by itself when not.
    virtual bool DownloadGoesOn(backend::FormPeer& Form, backend::WebViewPeer& View, bool Clicked) = 0;
    // The box in which the page's alert() or confirm() with Text is put to
    // the user; the probe presses its OK.
    virtual BoxSeen PageDialogBox(backend::FormPeer& Form, backend::WebViewPeer& View, backend::PageDialog::Kind Kind,
                                  const std::string& Text) = 0;
    // Whether Key, pressed while View has the focus, reaches the page;
    // nullopt where the probe cannot press it so (the focus in a text field
    // of a page, where no page renders).
    virtual std::optional<bool> KeyReachesPage(backend::FormPeer& Form, backend::WebViewPeer& View,
                                               const backend::Keystroke& Key) = 0;
    // An address at which the main page fails to load as Error says (an
    // HTTP status or CannotConnect), and the HTML the view shows in its
    // place once View has been sent there.
    virtual std::u16string FailingAddress(const backend::LoadError& Error) = 0;
    virtual std::string PageShownForFailure(backend::FormPeer& Form, backend::WebViewPeer& View) = 0;

    // ---- The station's sound. Each answers "cannot" by default (false or
    // nullopt), where a backend's engine or system cannot be driven so; a
    // probe overrides what its backend can show.

    // Loads the probe's own page into View (shown in Form): a top frame
    // holding one child frame of the same site, and returns once both have
    // loaded.
    virtual bool LoadFramedPage(backend::FormPeer& Form, backend::WebViewPeer& View) { return false; }
    // An address on the probe's site that answers media requests with an
    // error.
    virtual std::string FailingMediaAddress() { return {}; }
    // Whether View is silenced now, as the native side has it.
    virtual std::optional<bool> Silenced(backend::WebViewPeer& View) { return std::nullopt; }
    // The most View's sound may be now, as a fraction of full amplitude, as
    // the native side has it; nothing when the probe cannot tell.
    virtual std::optional<double> VolumeLimit(backend::WebViewPeer& View) { return std::nullopt; }
    // Sends What to View as the desktop's media controls or the keyboard's
    // media keys send it.
    virtual bool SendMediaCommand(backend::FormPeer& Form, backend::WebViewPeer& View,
                                  backend::WebViewPeer::MediaCommand What)
    {
        return false;
    }
    // Says, as the system says it, that the machine's network came up, or
    // that the machine is going to sleep (Sleeping) or woke (not Sleeping).
    // Repeats the news until Heard() holds or a few seconds pass, for a
    // watch that is still connecting to the system; a news that must not be
    // heard is said once.
    virtual bool AnnounceNetworkUp(backend::SystemWatchPeer& Watch, const std::function<bool()>& Heard)
    {
        return false;
    }
    virtual bool AnnouncePower(backend::SystemWatchPeer& Watch, bool Sleeping, const std::function<bool()>& Heard)
    {
        return false;
    }
};

std::unique_ptr<Probe> MakeProbe();

}  // namespace contract
