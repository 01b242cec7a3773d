// When the station should be sounding and is not, and what to do about it:
// the decision the station view makes on every platform alike, from what
// the page script reports (PageScript.h), what the engine and the system
// say, and what the user asked for.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Backend.h"
#include "LoadErrorPage.h"
#include "PageScript.h"

// Sound is lost when, after the page's media have played (their time
// advanced), they report an error, an end or an emptied element, or stop
// advancing for kStallLimit while nobody paused them; and when the station
// page cannot be loaded (the error page shows). The view then loads the
// station again after a wait that doubles from kFirstWait up to kLongestWait,
// with no limit on tries; a minute of sound (kSoundToReset) starts the waits
// over. While the sound has been away less than kEarly, no wait is longer
// than kLongestEarlyWait: a station back within a minute (a server's
// restart, a router's new lease) is tried within seconds of its return, and
// one that stays away is tried less and less often. A try that brings no media within kStallLimit, or one whose page
// fails, counts as the next loss; a try whose page loads with no media at all
// ends the recovery: the page plays nothing by design.
//
// The network coming back or the machine waking tries again at once (at most
// once per kFirstWait), keeping the schedule.
//
// Paused means stopped. A pause from the media controls (or media keys, or
// anything else of the program's) has the page script stop every player of
// every frame and let go of its stream, so that nothing is read or decoded
// while it lasts, and silences the view besides, for sound the script
// cannot reach (Web Audio); frames that come while it holds are paused as
// they come. A pause the user made in the page is the page's: left as it
// is. Either shows as paused in the media controls. Play has the players
// start their sources again (the live point of a stream), and loads the
// station again where a player cannot (a source the page makes itself, as
// with Media Source Extensions).
//
// Never against the user: a pause is never undone, and nothing is tried
// while it holds; Play resumes, and loads the station at once if the sound
// was lost meanwhile.
//
// While it waits to try again, a line over the visible part of the view says
// so, with the time to the next try; it goes once sound is back. It says the
// sound was interrupted only once the station has been heard; before that
// (a station out of reach since the start), that it is being connected to.
class TSoundRecovery {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kFirstWait{1};
    static constexpr std::chrono::seconds kLongestWait{60};
    static constexpr std::chrono::seconds kLongestEarlyWait{8};
    static constexpr std::chrono::minutes kEarly{1};
    static constexpr std::chrono::seconds kStallLimit{10};
    static constexpr std::chrono::minutes kSoundToReset{1};
    // How often the waits are looked at while one runs.
    static constexpr std::chrono::milliseconds kTick{1000};

    struct Actions {
        // Loads the station address again, the way the view loaded it.
        std::function<void()> Reload;
        // Runs script in the top frame of the view.
        std::function<void(const std::string&)> RunScript;
        // Shows the view paused (and silences what its page script cannot
        // reach), or sounds it again.
        std::function<void(bool)> SetPaused;
        // The part of the view the user sees.
        std::function<TVisibleArea()> VisibleArea;
        std::function<Clock::time_point()> Now;
    };

    TSoundRecovery(Actions Do, std::unique_ptr<backend::TimerPeer> Timer);
    ~TSoundRecovery();

    // The script the view runs in every frame (PageScript.h), with this
    // view's own command token.
    std::string PageScript() const;

    // The view was sent to the station: by the program, by the engine's
    // loss, or by this recovery's own try.
    void Navigated();
    // A message on the page script's channel, untrusted.
    void PageMessage(const std::string& Text);
    // The engine's word on whether the view sounds.
    void Audible(bool Sounding);
    // The station page failed to load; the error page shows.
    void LoadFailed();
    // What the media controls or media keys ask.
    void Command(backend::WebViewPeer::MediaCommand What);
    // The system's network came back, or the machine woke.
    void SystemChanged();

    // ---- State, for the view's users and tests ----
    // Sound is lost and the view is waiting to try again, or trying.
    bool Lost() const { return lost_; }
    // Paused by the user, in the page or from the media controls.
    bool Paused() const { return held_ || userPaused_; }
    // The wait before the next try, once the next loss comes.
    std::chrono::milliseconds NextWait() const { return wait_; }
    // The line shown over the view now; empty when none.
    const std::string& StatusLine() const { return line_; }
    backend::TimerPeer& Timer() const { return *timer_; }

    // The texts of the status line: waiting Seconds to try, and trying;
    // Heard, whether the station has been heard since the program started.
    static std::string WaitingText(bool Heard, int Seconds);
    static const char* TryingText(bool Heard);

private:
    void Sound(Clock::time_point Now);
    void Stalling(Clock::time_point Now);
    void Lose();
    void Retry();
    void Hold();
    void Resume();
    void Tick();
    void Update(bool Refresh = false);
    void Show();
    void Tell(pagescript::Command What);
    void ShowLine(const std::string& Text, bool Refresh);

    Actions do_;
    std::unique_ptr<backend::TimerPeer> timer_;
    const std::string token_;
    bool shown_ = false;       // the view shows the pause
    std::optional<Clock::time_point> rejoinUntil_;  // a player may be stuck after Play until then
    bool started_ = false;     // the view was sent to the station
    bool played_ = false;      // the document's media have played
    bool heard_ = false;       // the station has played since the start
    bool userPaused_ = false;  // the user paused in the page
    bool held_ = false;        // the media controls paused
    bool lost_ = false;
    bool lostWhilePaused_ = false;
    std::optional<Clock::time_point> stallSince_;
    std::optional<Clock::time_point> retryAt_;     // waiting until then
    std::optional<Clock::time_point> tryStarted_;  // a reload under way since
    bool readySinceTry_ = false, mediaSinceTry_ = false;
    std::optional<Clock::time_point> lastToldTry_;  // the last try on the system's news
    std::optional<Clock::time_point> soundSince_;
    std::optional<Clock::time_point> awaySince_;  // the first loss since the last sound
    std::chrono::milliseconds wait_ = kFirstWait;
    bool ticking_ = false;
    std::string line_;
};
