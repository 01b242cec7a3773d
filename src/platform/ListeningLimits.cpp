#include "ListeningLimits.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "Backend.h"

TListeningLimits::TListeningLimits(Actions Do, std::unique_ptr<backend::TimerPeer> Timer,
                                   std::optional<std::string> Settings)
    : do_(std::move(Do)), timer_(std::move(Timer)), settings_(std::move(Settings))
{
    if (settings_)
        ceiling_ = ParseCeiling(*settings_);
    // Set even when it is full: a system that keeps a program's volume
    // across runs (Windows' audio sessions) may hold a fade's silence from
    // the last one.
    limit_ = ceiling_ / 100.0;
    if (do_.SetVolumeLimit)
        do_.SetVolumeLimit(limit_);
}

TListeningLimits::~TListeningLimits()
{
    timer_->Stop();
}

void TListeningLimits::Sleep(int Minutes)
{
    const bool offered = std::find(kSleepMinutes.begin(), kSleepMinutes.end(), Minutes) != kSleepMinutes.end();
    if (!offered || Minutes == sleepMinutes_) {
        Cancel();
        return;
    }
    sleepMinutes_ = Minutes;
    sleepEnd_ = do_.Now() + std::chrono::minutes(Minutes);
    Apply(ceiling_ / 100.0);
    Arm();
}

void TListeningLimits::Cancel()
{
    sleepMinutes_ = 0;
    sleepEnd_.reset();
    if (ticking_)
        timer_->Stop();
    ticking_ = false;
    Apply(ceiling_ / 100.0);
}

void TListeningLimits::SetCeiling(int Percent)
{
    if (std::find(kCeilings.begin(), kCeilings.end(), Percent) == kCeilings.end())
        return;
    ceiling_ = Percent;
    settings_ = WithCeiling(settings_, Percent);
    if (do_.Save)
        do_.Save(*settings_);
    if (sleepEnd_)
        Tick();
    else
        Apply(ceiling_ / 100.0);
}

void TListeningLimits::Resumed()
{
    if (!sleepEnd_)
        Apply(ceiling_ / 100.0);
}

std::optional<TListeningLimits::Clock::duration> TListeningLimits::TimeLeft() const
{
    if (!sleepEnd_)
        return std::nullopt;
    return std::max(Clock::duration::zero(), *sleepEnd_ - do_.Now());
}

void TListeningLimits::Tick()
{
    if (!sleepEnd_)
        return;
    const Clock::duration left = *sleepEnd_ - do_.Now();
    if (left > kFade) {
        Apply(ceiling_ / 100.0);
        Arm();
        return;
    }
    if (left > Clock::duration::zero()) {
        Apply(ceiling_ / 100.0 * FadeGain(kFade - left));
        Arm();
        return;
    }
    // Faded out: the station pauses; the sound stays silent until the user
    // plays again (Resumed), so that the pause's own silencing, which may
    // take a moment, never lets the sound through at full volume.
    sleepMinutes_ = 0;
    sleepEnd_.reset();
    timer_->Stop();
    ticking_ = false;
    Apply(0.0);
    if (do_.Pause)
        do_.Pause();
}

void TListeningLimits::Arm()
{
    // One wake when the fade is due (again if the timer came early), then
    // one every kTick through the fade.
    std::chrono::milliseconds interval = kTick;
    const int rate = do_.ClockRate ? do_.ClockRate() : 1;
    if (const Clock::duration untilFade = *sleepEnd_ - do_.Now() - kFade;
        untilFade > Clock::duration::zero() && rate > 0)
        interval = std::max(kTick, std::chrono::ceil<std::chrono::milliseconds>(untilFade / rate));
    if (ticking_ && interval == interval_)
        return;
    timer_->Stop();
    interval_ = interval;
    ticking_ = timer_->Start(static_cast<unsigned>(interval.count()), [this] { Tick(); });
}

void TListeningLimits::Apply(double Limit)
{
    // The same level is not set again. Compared with a margin: a 32-bit x87
    // build keeps a freshly computed level at more precision than the
    // stored one, and no two equal levels would compare equal.
    if (std::abs(Limit - limit_) < 1e-9)
        return;
    limit_ = Limit;
    if (do_.SetVolumeLimit)
        do_.SetVolumeLimit(Limit);
}

double TListeningLimits::FadeGain(Clock::duration Elapsed)
{
    const double t = std::chrono::duration<double>(Elapsed) / std::chrono::duration<double>(kFade);
    const double left = std::clamp(1.0 - t, 0.0, 1.0);
    return left * left * left;
}

int TListeningLimits::ParseCeiling(const std::string& Settings)
{
    const nlohmann::json j = nlohmann::json::parse(Settings, nullptr, false);
    if (!j.is_object())
        return 100;
    const auto it = j.find(kCeilingKey);
    if (it == j.end() || !it->is_number_integer())
        return 100;
    const auto v = it->get<long long>();
    for (int c : kCeilings)
        if (v == c)
            return c;
    return 100;
}

std::string TListeningLimits::WithCeiling(const std::optional<std::string>& Settings, int Percent)
{
    nlohmann::json j = Settings ? nlohmann::json::parse(*Settings, nullptr, false) : nlohmann::json::object();
    if (!j.is_object())
        j = nlohmann::json::object();
    j[kCeilingKey] = Percent;
    return j.dump(2) + "\n";
}

std::string TListeningLimits::SleepLabel(std::optional<Clock::duration> Left)
{
    if (!Left)
        return "睡眠定时(_T)";
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(*Left).count();
    char left[32];
    std::snprintf(left, sizeof left, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return std::string("睡眠定时(_T)：还剩 ") + left;
}

std::vector<TSystemMenuItem> TListeningLimits::MenuItems()
{
    TSystemMenuItem sleep{SleepLabel(TimeLeft()), "", true, TSkinAction::None};
    TSystemMenuItem off{"关闭定时(_O)", "", true, TSkinAction::None};
    off.Radio = true;
    off.Checked = sleepMinutes_ == 0;
    off.Choose = [this] { Sleep(0); };
    sleep.Submenu.push_back(std::move(off));
    for (int m : kSleepMinutes) {
        const std::string digits = std::to_string(m);
        TSystemMenuItem item{digits + " 分钟(_" + digits.substr(0, 1) + ")", "", true, TSkinAction::None};
        item.Radio = true;
        item.Checked = sleepMinutes_ == m;
        item.Choose = [this, m] { Sleep(m); };
        sleep.Submenu.push_back(std::move(item));
    }

    TSystemMenuItem ceiling{"音量上限(_V)", "", true, TSkinAction::None};
    for (int c : kCeilings) {
        TSystemMenuItem item{c == 100 ? std::string("不限(_U)")
                                      : std::to_string(c) + "%(_" + std::to_string(c).substr(0, 1) + ")",
                             "", true, TSkinAction::None};
        item.Radio = true;
        item.Checked = ceiling_ == c;
        item.Choose = [this, c] { SetCeiling(c); };
        ceiling.Submenu.push_back(std::move(item));
    }
    return {std::move(sleep), std::move(ceiling)};
}
