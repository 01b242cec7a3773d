// The embedded web view.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "Controls.h"
#include "ListeningLimits.h"
#include "LoadErrorPage.h"
#include "SoundRecovery.h"

namespace backend {
class WebViewPeer;
class TimerPeer;
class SystemWatchPeer;
struct PageBox;
struct PageDialog;
struct Keystroke;
}  // namespace backend

// Whether Key is one of the engine's own commands, which the view keeps
// from the engine and the page alike: a new window, open, the address bar,
// print, find, reload, and back and forward through the history. Every
// other key, Tab and the keys a player uses among them, reaches the page.
bool BrowserCommandKey(const backend::Keystroke& Key);

// A web view that plays sound on its own, opens no new windows, prints
// nothing, saves only what the user clicked and chose a place for, denies
// pages' requests for devices, location and notifications, and shows a page
// that cannot be loaded as an error with a button to try again.
//
// What a page asks of the view (BrowserCommandKey and the answers below)
// is decided here, the same on every platform; a backend reports each
// request and carries out the answer.
//
// When the engine's page process ends without the program asking, the view
// loads the address it was last given again, after kReloadDelay; a page
// that takes the engine down over and over gets at most kMaxReloads such
// reloads within kReloadWindow, and after that the view stays as it is.
//
// The view also watches the page's sound (TSoundRecovery): when the station
// should be sounding and is not, it loads the address again on its own
// schedule, and at once when the system's network comes back or the machine
// wakes; the user's pause holds.
class TWebBrowser : public TControl {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kReloadDelay{2000};
    static constexpr int kMaxReloads = 3;
    static constexpr std::chrono::minutes kReloadWindow{10};

    explicit TWebBrowser(TComponent* AOwner);
    ~TWebBrowser() override;

    // Starts loading URL and returns at once; throws EWebBrowserError when
    // the view refuses the address.
    void Navigate(const std::u16string& URL);

    // The part of the view its parents leave visible, in view coordinates.
    TVisibleArea VisibleArea() const;

    // The clock the reload bound and the sleep timer are counted on; for
    // tests. Rate: how many times as fast as real time it runs, or 0 for a
    // clock the test moves in jumps, which the sleep timer then looks at on
    // every tick instead of sleeping until the fade.
    void SetClock(std::function<Clock::time_point()> Now, int Rate = 1)
    {
        now_ = Now;
        limitsNow_ = std::move(Now);
        limitsRate_ = Rate;
    }
    // When set to a whole number N above 1, the sleep timer's clock runs N
    // times as fast as the real one; only tests set it.
    static constexpr const char* kClockScaleVariable = "RURIVE_MUSICBOX_TEST_CLOCK_SCALE";
    // The timer that holds back a reload; for the backend and for tests.
    backend::TimerPeer& ReloadTimer() const { return *reloadTimer_; }
    // True once the bound is reached: no more reloads until restarted.
    bool GaveUp() const { return gaveUp_; }
    // The recovery of lost sound; for tests.
    TSoundRecovery& Sound() const { return *sound_; }
    // What the system says; for the backend and for tests.
    backend::SystemWatchPeer& SystemWatch() const { return *systemWatch_; }
    // The sleep timer and the volume ceiling, which the window's system menu
    // offers; shared with the menu, which must not outlive them in use.
    const std::shared_ptr<TListeningLimits>& Limits() const { return limits_; }

private:
    // The page's requests, answered: no new window, a download only when
    // the user clicked for it, dialogs in the program's own boxes, no print,
    // and the view stays.
    static bool NewWindow() { return false; }
    static bool Download(bool UserClicked) { return UserClicked; }
    static backend::PageBox PageDialog(const backend::PageDialog& Dialog);
    static bool Print() { return false; }
    static bool CloseRequest() { return false; }

    backend::WebViewPeer& WebViewPeer() const;
    void ProcessGone();
    void Reload();
    // The station was paused and plays again: the sleep timer's silence ends.
    void PlayedAgain(bool WasPaused);

    std::u16string address_;  // the last address the view accepted
    std::unique_ptr<backend::TimerPeer> reloadTimer_;
    std::function<Clock::time_point()> now_ = &Clock::now;
    std::deque<Clock::time_point> reloads_;  // within the last kReloadWindow
    bool reloadPending_ = false;
    bool gaveUp_ = false;
    std::unique_ptr<TSoundRecovery> sound_;
    std::unique_ptr<backend::SystemWatchPeer> systemWatch_;
    std::function<Clock::time_point()> limitsNow_ = &Clock::now;
    int limitsRate_ = 1;  // how many times as fast as real time limitsNow_ runs
    std::shared_ptr<TListeningLimits> limits_;
};
