#include "SoundRecovery.h"

#include <algorithm>

#include "PageScript.h"

using pagescript::Message;

const char* const TSoundRecovery::kTryingText = "声音中断了，正在重新连接…";

std::string TSoundRecovery::WaitingText(int Seconds)
{
    return "声音中断了，" + std::to_string(Seconds) + " 秒后重新连接…";
}

TSoundRecovery::TSoundRecovery(Actions Do, std::unique_ptr<backend::TimerPeer> Timer)
    : do_(std::move(Do)), timer_(std::move(Timer))
{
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
        tryStarted_ = lastTry_ = do_.Now();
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
        // The user (or the page) plays again after a pause.
        if (userPaused_) {
            userPaused_ = false;
            Resume();
        }
        break;
    case Message::Pause:
        if (m->User) {
            userPaused_ = true;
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
    played_ = true;
    stallSince_.reset();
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
    // while paused needs no second one.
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
    retryAt_ = do_.Now() + wait_;
    wait_ = std::min<std::chrono::milliseconds>(wait_ * 2, kLongestWait);
}

void TSoundRecovery::Retry()
{
    const Clock::time_point now = do_.Now();
    retryAt_.reset();
    tryStarted_ = now;
    lastTry_ = now;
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
        if (!held_ && do_.SetPaused)
            do_.SetPaused(true);
        held_ = true;
        Hold();
    } else {
        if (held_ && do_.SetPaused)
            do_.SetPaused(false);
        held_ = false;
        if (userPaused_) {
            userPaused_ = false;
            if (do_.RunScript && !lostWhilePaused_)
                do_.RunScript(pagescript::kResumeScript);
        }
        Resume();
    }
    Update();
}

void TSoundRecovery::SystemChanged()
{
    if (!lost_ || Paused())
        return;
    const Clock::time_point now = do_.Now();
    if (lastTry_ && now - *lastTry_ < kFirstWait)
        return;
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
        ShowLine(WaitingText(static_cast<int>(std::max<long long>(1, left))), Refresh);
    } else if (lost_ && !readySinceTry_) {
        // Until the try's page is there; then the page speaks for itself.
        ShowLine(kTryingText, Refresh);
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
