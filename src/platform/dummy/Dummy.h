// A backend without a display, for tests: every peer records what it is
// told, and the process-wide operations go to a journal.
#pragma once

#include <string>
#include <vector>

#include "../Backend.h"

namespace dummy {

// Every process-wide call and every navigation, in order.
std::vector<std::string>& Journal();
// When not empty, the next navigations fail with this message.
extern std::string NavigateFailure;
// What backend::MemoryTrimSupported() answers.
extern bool TrimSupported;
// The user's settings as backend::ReadSettings() finds them and
// backend::WriteSettings() leaves them: none by default. WriteFails makes
// writes fail, the settings kept.
extern backend::StoredSettings Settings;
extern bool WriteFails;
// What backend::WorkAreas() answers: one 1920 x 1080 screen by default.
extern std::vector<backend::Bounds> WorkAreas;
// Clears the journal and puts every switch back to its default.
void Reset();
// Lets Milliseconds of simulated time pass: every running timer ticks as
// often as it falls due in that time, in the order the ticks fall due.
void AdvanceTime(unsigned Milliseconds);
// The simulated time, in milliseconds since the process started.
unsigned long long Now();

class ControlPeer : public virtual backend::ControlPeer {
public:
    void SetBounds(const backend::Bounds& B) override { Bounds = B; }
    void SetParent(backend::ContainerPeer* P) override;
    void* Handle() const override { return const_cast<ControlPeer*>(this); }
    ~ControlPeer() override { SetParent(nullptr); }

    backend::Bounds Bounds;
    backend::ContainerPeer* Parent = nullptr;
};

class ContainerPeer : public virtual ControlPeer, public virtual backend::ContainerPeer {
public:
    void SetFocusOrder(const std::vector<backend::ControlPeer*>& C) override { FocusOrder = C; }

    std::vector<backend::ControlPeer*> Children;  // bottom to top
    std::vector<backend::ControlPeer*> FocusOrder;
};

class PanelPeer : public ContainerPeer, public virtual backend::PanelPeer {};

class FormPeer : public ContainerPeer, public virtual backend::FormPeer {
public:
    void SetCaption(const std::string& T) override { Caption = T; }
    void SetFixedBorder(bool F) override { Fixed = F; }
    void SetBorderIcons(unsigned I) override { Icons = I; }
    void SetFont(const backend::FontDesc& F) override { Font = F; }
    TSize OuterSize() const override { return Frame ? Frame->Outer() : TSize{Bounds.Width, Bounds.Height}; }
    void Show() override { Shown = true; }
    void ApplySkin(std::shared_ptr<TSkinFrame> F) override { Frame = std::move(F); }
    void Close() override
    {
        Shown = false;
        if (OnClosed)
            OnClosed();
    }

    std::string Caption;
    bool Fixed = false;
    unsigned Icons = 0;
    backend::FontDesc Font;
    bool Shown = false;
    std::shared_ptr<TSkinFrame> Frame;  // set once skinned
};

class WebViewPeer : public ControlPeer, public virtual backend::WebViewPeer {
public:
    void Navigate(const std::u16string& URL) override;
    // What the engine reports when its page process dies.
    void LoseProcess()
    {
        if (OnProcessGone)
            OnProcessGone();
    }
    // A page's requests as an engine reports them; each returns what the
    // engine then does (true: it goes ahead, as it would unasked).
    bool NewWindow() { return !OnNewWindow || OnNewWindow(); }
    bool Download(bool UserClicked) { return !OnDownload || OnDownload(UserClicked); }
    bool Print() { return !OnPrint || OnPrint(); }
    bool Key(const backend::Keystroke& K) { return !OnKey || OnKey(K); }
    bool CloseRequest() { return !OnCloseRequest || OnCloseRequest(); }
    // The box a page dialog is asked in; recorded as a box in the journal.
    backend::PageBox Dialog(const backend::PageDialog& D);
    // The main page fails; what the view then shows is in Shown.
    void FailLoad(const backend::LoadError& E)
    {
        if (OnLoadError)
            Shown = OnLoadError(E);
    }
    // The page script (or the page) sends Message.
    void PageSends(const std::string& Message)
    {
        if (OnPageMessage)
            OnPageMessage(Message);
    }
    // The engine starts or stops sounding.
    void Sounds(bool Audible)
    {
        if (OnAudible)
            OnAudible(Audible);
    }
    // The desktop's media controls ask.
    void Command(MediaCommand What)
    {
        if (OnMediaCommand)
            OnMediaCommand(What);
    }
    void SetPageScript(const std::string& Source) override { PageScript = Source; }
    void RunScript(const std::string& Code) override { Scripts.push_back(Code); }
    void SetPaused(bool P) override { Paused = P; }
    void SetVolumeLimit(double L) override { VolumeLimits.push_back(L); }

    std::vector<std::u16string> Navigations;
    std::string Shown;  // the HTML put in place of a page that failed
    std::string PageScript;
    std::vector<std::string> Scripts;  // run in the top frame, in order
    bool Paused = false;
    std::vector<double> VolumeLimits;  // every limit set, in order
};

// The system as the test makes it speak.
class SystemWatchPeer : public backend::SystemWatchPeer {
public:
    void NetworkUp()
    {
        if (OnNetworkUp)
            OnNetworkUp();
    }
    void Resumed()
    {
        if (OnResumed)
            OnResumed();
    }
};

class ButtonPeer : public ControlPeer, public virtual backend::ButtonPeer {
public:
    void SetCaption(const std::string& T) override { Caption = T; }
    // Keeps the bitmap; refuses one whose file header is not a bitmap's.
    void SetGlyph(std::span<const unsigned char> B) override;
    void ApplySkin(std::shared_ptr<const TSkinButtonFace> F) override { Face = std::move(F); }
    // What a click by the user does.
    void Click()
    {
        if (OnClick)
            OnClick();
    }

    std::string Caption;
    std::vector<unsigned char> Glyph;
    std::shared_ptr<const TSkinButtonFace> Face;  // set once skinned
};

class TimerPeer : public backend::TimerPeer {
public:
    TimerPeer();
    ~TimerPeer() override;
    bool Start(unsigned Milliseconds, std::function<void()> T) override;
    void Stop() override { Running = false; }
    // What the system timer does when it expires.
    void Fire()
    {
        if (!Running)
            return;
        ++Wakes;
        // Through a copy: Tick may start the timer afresh.
        const std::function<void()> tick = Tick;
        tick();
    }

    static inline bool RefuseTimers = false;
    unsigned Interval = 0;
    bool Running = false;
    int Starts = 0;
    int Wakes = 0;  // ticks delivered: each wakes the program
    unsigned long long Due = 0;  // simulated time of the next tick
    std::function<void()> Tick;
};

}  // namespace dummy
