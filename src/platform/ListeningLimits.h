// The parents' limits on the station's sound: a sleep timer that fades the
// sound out and then pauses, and a ceiling on the program's own volume.
// Toolkit-free: the view sets the volume and pauses as it is told, the skin
// frame's system menu shows the entries this class gives.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SkinLayout.h"

namespace backend {
class TimerPeer;
}

// The sleep timer runs for one of kSleepMinutes; kFade before its end the
// program's sound starts to fade (FadeGain), and at its end the station is
// paused as the media controls' Pause pauses it. Nothing else changes: the
// program does not quit, the system's volume stays. When the user plays
// again the sound comes back at the ceiling. The timer is never remembered.
//
// The ceiling (100, 80, 60 or 40 percent of full amplitude) bounds the
// program's own sound, whatever the page does; it is kept in the user's
// settings (a small JSON object, see ParseCeiling and WithCeiling).
class TListeningLimits {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::array<int, 5> kSleepMinutes{15, 30, 45, 60, 90};
    static constexpr std::array<int, 4> kCeilings{100, 80, 60, 40};
    static constexpr std::chrono::seconds kFade{30};
    // How often the sound is set while it fades, in real time. Before the
    // fade nothing wakes the program but the fade's own start; the menu's
    // time left is read when the menu opens.
    static constexpr std::chrono::milliseconds kTick{100};
    // The settings' key for the ceiling, in percent.
    static constexpr const char* kCeilingKey = "volumeCeiling";

    struct Actions {
        // The most the program's sound may be, as a fraction of full amplitude.
        std::function<void(double)> SetVolumeLimit;
        // Pauses the station as the media controls' Pause does.
        std::function<void()> Pause;
        // Stores the settings' text (the whole of it).
        std::function<void(const std::string&)> Save;
        std::function<Clock::time_point()> Now;
        // How many times as fast as real time Now runs (only tests run it
        // fast); 1 when unset; 0 for a clock a test moves in jumps, looked
        // at every kTick.
        std::function<int()> ClockRate;
    };

    // Settings: the stored settings' text, when there was one that could be
    // read; anything it holds besides the ceiling is kept when it is saved.
    TListeningLimits(Actions Do, std::unique_ptr<backend::TimerPeer> Timer, std::optional<std::string> Settings);
    ~TListeningLimits();

    // Starts the sleep timer for Minutes; 0, or the length already running,
    // cancels it (the sound back at the ceiling if it was fading).
    void Sleep(int Minutes);
    // Sets the ceiling in percent (one of kCeilings) and saves it.
    void SetCeiling(int Percent);
    // The station plays again after a pause: the sound is back at the ceiling.
    void Resumed();

    int Ceiling() const { return ceiling_; }
    // The length of the sleep timer running; 0 when none runs.
    int SleepMinutes() const { return sleepMinutes_; }
    // The time left until the pause, while the timer runs.
    std::optional<Clock::duration> TimeLeft() const;
    // The volume limit last set, as a fraction of full amplitude.
    double Limit() const { return limit_; }
    // The program's entries of the system menu, as they are now.
    std::vector<TSystemMenuItem> MenuItems();
    backend::TimerPeer& Timer() const { return *timer_; }

    // The fade's gain after Elapsed of kFade, from 1 to 0: falling evenly on
    // the cubic scale sound servers show volume on (the gain's cube root),
    // so that the sound grows quieter evenly to the ear.
    static double FadeGain(Clock::duration Elapsed);
    // The ceiling the settings' text holds; 100 (none) when it holds none
    // or one that is not offered, or cannot be read.
    static int ParseCeiling(const std::string& Settings);
    // Settings with the ceiling set to Percent, everything else they held
    // kept; a fresh object when they cannot be read as one.
    static std::string WithCeiling(const std::optional<std::string>& Settings, int Percent);
    // The sleep entry's label: with the time left while the timer runs.
    static std::string SleepLabel(std::optional<Clock::duration> Left);

private:
    void Tick();
    void Arm();
    void Apply(double Limit);
    void Cancel();

    Actions do_;
    std::unique_ptr<backend::TimerPeer> timer_;
    std::optional<std::string> settings_;
    int ceiling_ = 100;
    int sleepMinutes_ = 0;
    std::optional<Clock::time_point> sleepEnd_;
    bool ticking_ = false;
    std::chrono::milliseconds interval_{0};  // of the timer while ticking_
    double limit_ = 1.0;
};
