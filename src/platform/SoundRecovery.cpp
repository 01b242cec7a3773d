#include "SoundRecovery.h"

#include <algorithm>
#include <random>

#include "PageScript.h"

using pagescript::Message;

namespace {
// A token the page cannot guess: 128 random bits in hexadecimal.
std::string NewToken()
{
    std::random_device random;
    std::string token;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
        token += part;
    }
    return token;
}
}  // namespace

std::string TSoundRecovery::WaitingText(bool Heard, int Seconds)
{
    if (!Heard)
        return "还没连上电台，" + std::to_string(Seconds) + " 秒后再试…";
    return "声音中断了，" + std::to_string(Seconds) + " 秒后重新连接…";
}

const char* TSoundRecovery::TryingText(bool Heard)
{
    return Heard ? "声音中断了，正在重新连接…" : "正在连接电台…";
}

TSoundRecovery::TSoundRecovery(Actions Do, std::unique_ptr<backend::TimerPeer> Timer)
    : do_(std::move(Do)), timer_(std::move(Timer)), token_(NewToken())
{
}

std::string TSoundRecovery::PageScript() const
{
    return pagescript::Script(token_);
}

TSoundRecovery::~TSoundRecovery()
{
    timer_->Stop();
}

void TSoundRecovery::Navigated()
{
    started_ = true;
    played_ = false;
    stallSince_.reset();
    soundSince_.reset();
    if (retryAt_) {
        // Loaded while a try waited (after the engine's loss): that load is
        // the try.
        retryAt_.reset();
        tryStarted_ = do_.Now();
        readySinceTry_ = mediaSinceTry_ = false;
        Update();
    }
}

void TSoundRecovery::PageMessage(const std::string& Text)
{
    const std::optional<Message> m = pagescript::Parse(Text);
    if (!m || !started_)
        return;
    const Clock::time_point now = do_.Now();
    if (m->What == Message::Ready) {
        readySinceTry_ = true;
        // A frame's new document while the program holds the pause: its
        // media are held too.
        if (held_)
            Tell(pagescript::Command::Pause);
        return;
    }
    if (m->What == Message::Stuck) {
        // Play found a player that cannot start again from the live point:
        // the station's page is loaded again in its place.
        if (rejoinUntil_ && now < *rejoinUntil_ && !Paused() && do_.Reload) {
            rejoinUntil_.reset();
            do_.Reload();
        }
        return;
    }
    mediaSinceTry_ = true;
    switch (m->What) {
    case Message::Progress:
        if (m->Advancing)
            Sound(now);
        else
            Stalling(now);
        break;
    case Message::Play:
    case Message::Playing:
        if (held_) {
            // The user's play in the page ends the program's pause; the
            // page script holds any other play.
            if (m->User) {
                held_ = false;
                Show();
                Tell(pagescript::Command::Play);
            }
            break;
        }
        // The user (or the page) plays again after a pause.
        if (userPaused_) {
            userPaused_ = false;
            Show();
            Resume();
        }
        break;
    case Message::Pause:
        if (m->User) {
            // The page's own pause is the page's: left as it is, shown.
            userPaused_ = true;
            Show();
            Hold();
        } else {
            Stalling(now);
        }
        break;
    case Message::Waiting:
    case Message::Stalled:
        Stalling(now);
        break;
    case Message::Error:
    case Message::Ended:
    case Message::Emptied:
        // An element that never played is not the station's sound going.
        if (m->Played) {
            played_ = true;
            Lose();
        }
        break;
    case Message::Ready:
    case Message::Stuck:
        break;
    }
    Update();
}

void TSoundRecovery::Audible(bool Sounding)
{
    // The engine hears sound: it counts toward the minute that starts the
    // waits over, never against a loss the media reported.
    const Clock::time_point now = do_.Now();
    if (Sounding && played_ && !lost_ && !soundSince_)
        soundSince_ = now;
}

void TSoundRecovery::Sound(Clock::time_point Now)
{
    played_ = heard_ = true;
    stallSince_.reset();
    awaySince_.reset();
    if (!soundSince_)
        soundSince_ = Now;
    if (Now - *soundSince_ >= kSoundToReset)
        wait_ = kFirstWait;
    if (lost_) {
        lost_ = false;
        retryAt_.reset();
        tryStarted_.reset();
    }
    lostWhilePaused_ = false;
}

void TSoundRecovery::Stalling(Clock::time_point Now)
{
    soundSince_.reset();
    // A player the user paused stands still by design; a loss already noted
    // while paused needs no second one. (The players the program's pause
    // stopped say nothing; one that still plays and stands still is lost.)
    if (userPaused_ || lostWhilePaused_)
        return;
    if (played_ && !stallSince_)
        stallSince_ = Now;
}

void TSoundRecovery::LoadFailed()
{
    if (!started_)
        return;
    played_ = false;
    stallSince_.reset();
    soundSince_.reset();
    tryStarted_.reset();
    Lose();
    Update();
}

void TSoundRecovery::Lose()
{
    stallSince_.reset();
    soundSince_.reset();
    if (Paused()) {
        lostWhilePaused_ = true;
        return;
    }
    // A second loss while a try waits is the same loss (the error page's own
    // button failing again keeps the schedule).
    if (lost_ && retryAt_)
        return;
    lost_ = true;
    tryStarted_.reset();
    const Clock::time_point now = do_.Now();
    if (!awaySince_)
        awaySince_ = now;
    const std::chrono::milliseconds longest = now - *awaySince_ < kEarly ? kLongestEarlyWait : kLongestWait;
    retryAt_ = now + std::min(wait_, longest);
    wait_ = std::min<std::chrono::milliseconds>(wait_ * 2, longest);
}

void TSoundRecovery::Retry()
{
    const Clock::time_point now = do_.Now();
    retryAt_.reset();
    tryStarted_ = now;
    readySinceTry_ = mediaSinceTry_ = false;
    played_ = false;
    stallSince_.reset();
    if (do_.Reload)
        do_.Reload();
}

void TSoundRecovery::Hold()
{
    stallSince_.reset();
    soundSince_.reset();
    if (lost_) {
        // No try against the user's pause; Play takes it up again.
        lost_ = false;
        retryAt_.reset();
        tryStarted_.reset();
        lostWhilePaused_ = true;
    }
}

void TSoundRecovery::Resume()
{
    if (Paused() || !lostWhilePaused_)
        return;
    lostWhilePaused_ = false;
    lost_ = true;
    Retry();
}

void TSoundRecovery::Command(backend::WebViewPeer::MediaCommand What)
{
    using C = backend::WebViewPeer::MediaCommand;
    const bool pause = What == C::Pause || What == C::Stop || (What == C::PlayPause && !Paused());
    if (pause) {
        // Paused means stopped: the page's media let go of the station.
        if (!held_) {
            held_ = true;
            Show();
            Tell(pagescript::Command::Pause);
        }
        rejoinUntil_.reset();
        Hold();
    } else if (Paused()) {
        held_ = userPaused_ = false;
        Show();
        if (lostWhilePaused_) {
            Resume();
        } else {
            // Back at the live point, not where the pause left off.
            Tell(pagescript::Command::Play);
            rejoinUntil_ = do_.Now() + kStallLimit;
        }
    }
    Update();
}

void TSoundRecovery::Show()
{
    if (Paused() == shown_)
        return;
    shown_ = Paused();
    if (do_.SetPaused)
        do_.SetPaused(shown_);
}

void TSoundRecovery::Tell(pagescript::Command What)
{
    if (do_.RunScript)
        do_.RunScript(pagescript::CommandScript(token_, What));
}

void TSoundRecovery::SystemChanged()
{
    if (!lost_ || Paused())
        return;
    // A burst of news is one try; the schedule's own tries do not count: one
    // made just before the machine slept or the network went has failed.
    const Clock::time_point now = do_.Now();
    if (lastToldTry_ && now - *lastToldTry_ < kFirstWait)
        return;
    lastToldTry_ = now;
    Retry();
    Update();
}

void TSoundRecovery::Tick()
{
    const Clock::time_point now = do_.Now();
    // Lost while the media controls hold the pause (the view muted, its
    // player still running): noted, for Play to take up.
    if (stallSince_ && now - *stallSince_ >= kStallLimit)
        Lose();
    if (tryStarted_ && now - *tryStarted_ >= kStallLimit) {
        tryStarted_.reset();
        if (readySinceTry_ && !mediaSinceTry_) {
            // The page came and has nothing to play: no more tries.
            lost_ = false;
        } else {
            Lose();
        }
    }
    if (retryAt_ && now >= *retryAt_)
        Retry();
    Update(true);
}

void TSoundRecovery::Update(bool Refresh)
{
    // The line, and a tick while anything waits on time.
    if (retryAt_) {
        const auto left = std::chrono::ceil<std::chrono::seconds>(*retryAt_ - do_.Now()).count();
        ShowLine(WaitingText(heard_, static_cast<int>(std::max<long long>(1, left))), Refresh);
    } else if (lost_ && !readySinceTry_) {
        // Until the try's page is there; then the page speaks for itself.
        ShowLine(TryingText(heard_), Refresh);
    } else {
        ShowLine("", false);
    }
    const bool need = stallSince_ || retryAt_ || tryStarted_;
    if (need && !ticking_) {
        ticking_ = timer_->Start(static_cast<unsigned>(kTick.count()), [this] { Tick(); });
    } else if (!need && ticking_) {
        timer_->Stop();
        ticking_ = false;
    }
}

void TSoundRecovery::ShowLine(const std::string& Text, bool Refresh)
{
    // Shown afresh at every tick while it shows: a reload or the error page
    // replaces the document that held it.
    if (Text == line_ && !(Refresh && !Text.empty()))
        return;
    line_ = Text;
    if (do_.RunScript && do_.VisibleArea)
        do_.RunScript(pagescript::StatusLineScript(Text, do_.VisibleArea()));
}
