// The sleep timer and the volume ceiling of the station view, on the dummy
// backend with simulated time: the fade, the pause it ends in (the media
// controls' own), the ceiling through the pause and the page's doings, the
// system menu's entries and the settings they are kept in.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ListeningLimits.h"
#include "platform/WebBrowser.h"
#include "platform/dummy/Dummy.h"

namespace {

using namespace std::chrono_literals;
using Command = backend::WebViewPeer::MediaCommand;

const std::u16string kStation = u"http://app.rurive.com/dodor/fm/";
const std::string kAdvancing = R"({"type":"progress","advancing":true,"paused":false})";

class ListeningLimits : public testing::Test {
protected:
    void SetUp() override { dummy::Reset(); }
    void Open()
    {
        view = std::make_unique<TWebBrowser>(nullptr);
        view->SetClock([] { return TWebBrowser::Clock::time_point(std::chrono::milliseconds(dummy::Now())); });
        view->Navigate(kStation);
        Peer().PageSends(R"({"type":"ready"})");
        Peer().PageSends(R"({"type":"playing","played":false})");
        Peer().PageSends(kAdvancing);
    }
    dummy::WebViewPeer& Peer() { return dynamic_cast<dummy::WebViewPeer&>(view->Peer()); }
    TListeningLimits& Limits() { return *view->Limits(); }
    // The limit the view was last given; 1 when none was ever set.
    double Volume() { return Peer().VolumeLimits.empty() ? 1.0 : Peer().VolumeLimits.back(); }
    // Chooses the menu entry Label under the entry starting with Parent.
    void Choose(const std::string& Parent, const std::string& Label)
    {
        for (const TSystemMenuItem& top : Limits().MenuItems())
            if (top.Label.rfind(Parent, 0) == 0)
                for (const TSystemMenuItem& item : top.Submenu)
                    if (item.Label == Label) {
                        item.Choose();
                        return;
                    }
        FAIL() << "no entry " << Label << " under " << Parent;
    }
    std::unique_ptr<TWebBrowser> view;
};

TEST_F(ListeningLimits, TheFadeFallsEvenlyOnTheServersScaleFromFullToSilence)
{
    double last = 2;
    for (int tenth = 0; tenth <= 10; ++tenth) {
        const double gain = TListeningLimits::FadeGain(TListeningLimits::kFade * tenth / 10);
        EXPECT_NEAR(std::cbrt(gain), 1.0 - tenth / 10.0, 1e-9) << tenth;
        EXPECT_LT(gain, last);
        last = gain;
    }
    EXPECT_EQ(TListeningLimits::FadeGain(-1s), 1.0);
    EXPECT_EQ(TListeningLimits::FadeGain(TListeningLimits::kFade + 1s), 0.0);
}

// The timer leaves the sound alone until the fade, fades it over 30 s from
// the ceiling down, pauses as the media controls do, and Play brings the
// sound back at the ceiling; with each ceiling.
TEST_F(ListeningLimits, TheTimerFadesFromTheCeilingThenPausesAndPlayBringsTheCeilingBack)
{
    for (int ceiling : TListeningLimits::kCeilings) {
        SCOPED_TRACE(ceiling);
        dummy::Reset();
        Open();
        Limits().SetCeiling(ceiling);
        const double top = ceiling / 100.0;
        EXPECT_DOUBLE_EQ(Volume(), top);
        Choose("睡眠定时", "15 分钟(_1)");
        EXPECT_EQ(Limits().SleepMinutes(), 15);

        dummy::AdvanceTime(14 * 60 * 1000 + 29 * 1000);
        EXPECT_DOUBLE_EQ(Volume(), top);
        EXPECT_FALSE(Peer().Paused);
        double last = top;
        for (int s = 1; s <= 30; ++s) {
            dummy::AdvanceTime(1000);
            const double expected = top * TListeningLimits::FadeGain(std::chrono::seconds(s - 1));
            EXPECT_NEAR(Volume(), expected, top * 0.02) << s;
            EXPECT_LE(Volume(), last) << s;
            last = Volume();
            EXPECT_FALSE(Peer().Paused) << s;
        }
        dummy::AdvanceTime(1100);
        EXPECT_EQ(Volume(), 0.0);
        EXPECT_TRUE(Peer().Paused);
        EXPECT_TRUE(view->Sound().Paused());
        EXPECT_EQ(Limits().SleepMinutes(), 0);
        EXPECT_FALSE(Limits().TimeLeft());

        // The page goes on reporting, and the station is reloaded: the pause holds,
        // the sound stays silent.
        view->Navigate(kStation);
        Peer().PageSends(R"({"type":"ready"})");
        Peer().PageSends(R"({"type":"playing","played":false})");
        Peer().PageSends(kAdvancing);
        dummy::AdvanceTime(60 * 1000);
        EXPECT_TRUE(Peer().Paused);
        EXPECT_EQ(Volume(), 0.0);

        Peer().Command(Command::Play);
        EXPECT_FALSE(Peer().Paused);
        EXPECT_DOUBLE_EQ(Volume(), top);
        view.reset();
    }
}

// A running timer wakes the program only when something is due: once when
// the fade begins, then through the fade. The menu's label, made when the
// menu opens, shows the time left all along without a wake of its own.
TEST_F(ListeningLimits, TheTimerWakesTheProgramOnlyForTheFade)
{
    Open();
    auto& timer = dynamic_cast<dummy::TimerPeer&>(Limits().Timer());
    Choose("睡眠定时", "15 分钟(_1)");
    const int before = timer.Wakes;
    const auto label = [&] { return Limits().MenuItems()[0].Label; };

    struct Point {
        int At;  // milliseconds since the choice
        const char* Label;
    };
    const Point points[] = {
        {0, "睡眠定时(_T)：还剩 15:00"},          {999, "睡眠定时(_T)：还剩 15:00"},
        {1000, "睡眠定时(_T)：还剩 14:59"},       {60 * 1000 + 1, "睡眠定时(_T)：还剩 14:00"},
        {(7 * 60 + 30) * 1000, "睡眠定时(_T)：还剩 7:30"}, {(14 * 60 + 29) * 1000, "睡眠定时(_T)：还剩 0:31"},
    };
    int at = 0;
    for (const Point& p : points) {
        dummy::AdvanceTime(static_cast<unsigned>(p.At - at));
        at = p.At;
        EXPECT_EQ(label(), p.Label) << p.At;
    }
    const int beforeFade = timer.Wakes - before;
    EXPECT_DOUBLE_EQ(Volume(), 1.0);

    dummy::AdvanceTime(31 * 1000 + 100);
    ASSERT_TRUE(Peer().Paused);
    const int all = timer.Wakes - before;
    std::printf("[ wakes ] a 15-minute sleep timer: %d before the fade, %d in all\n", beforeFade, all);
    EXPECT_EQ(beforeFade, 0);
    // The fade is looked at every kTick, and nothing else is.
    EXPECT_LE(all, TListeningLimits::kFade / TListeningLimits::kTick + 2);
    dummy::AdvanceTime(60 * 60 * 1000);
    EXPECT_EQ(timer.Wakes - before, all) << "woke after the pause";
}

// On the tests' fast clock the wait for the fade is as much shorter in real
// time (the timers run on real time).
TEST_F(ListeningLimits, TheWaitForTheFadeKeepsToTheTestsFastClock)
{
    setenv(TWebBrowser::kClockScaleVariable, "60", 1);
    view = std::make_unique<TWebBrowser>(nullptr);
    unsetenv(TWebBrowser::kClockScaleVariable);
    view->Navigate(kStation);
    Choose("睡眠定时", "15 分钟(_1)");
    const auto& timer = dynamic_cast<dummy::TimerPeer&>(Limits().Timer());
    ASSERT_TRUE(timer.Running);
    // Fourteen and a half minutes at sixty times: 14.5 s.
    EXPECT_LE(timer.Interval, 14500u);
    EXPECT_GE(timer.Interval, 14000u);
}

// A clock a test moves in jumps has no rate to sleep by: the timer looks at
// it every tick, and a jump into the fade is seen at the next one.
TEST_F(ListeningLimits, AClockMovedInJumpsIsLookedAtEveryTick)
{
    Open();
    auto now = TWebBrowser::Clock::time_point(std::chrono::milliseconds(dummy::Now()));
    view->SetClock([&] { return now; }, 0);
    Choose("睡眠定时", "15 分钟(_1)");
    const auto& timer = dynamic_cast<dummy::TimerPeer&>(Limits().Timer());
    ASSERT_TRUE(timer.Running);
    EXPECT_EQ(timer.Interval, static_cast<unsigned>(TListeningLimits::kTick.count()));
    now += 15min - 15s;
    dummy::AdvanceTime(TListeningLimits::kTick.count());
    EXPECT_NEAR(Volume(), TListeningLimits::FadeGain(15s), 1e-6);
}

TEST_F(ListeningLimits, ChoosingTheRunningLengthOrOffCancelsAndTheFadeIsUndone)
{
    Open();
    Choose("睡眠定时", "30 分钟(_3)");
    dummy::AdvanceTime((29 * 60 + 45) * 1000);
    EXPECT_LT(Volume(), 0.5);
    Choose("睡眠定时", "30 分钟(_3)");  // again: cancels
    EXPECT_EQ(Limits().SleepMinutes(), 0);
    EXPECT_EQ(Volume(), 1.0);
    dummy::AdvanceTime(60 * 1000);
    EXPECT_FALSE(Peer().Paused);

    Choose("睡眠定时", "45 分钟(_4)");
    Choose("睡眠定时", "90 分钟(_9)");  // another length starts over
    EXPECT_EQ(Limits().SleepMinutes(), 90);
    dummy::AdvanceTime(60 * 60 * 1000);
    EXPECT_EQ(Volume(), 1.0);
    Choose("睡眠定时", "关闭定时(_O)");
    dummy::AdvanceTime(40 * 60 * 1000);
    EXPECT_FALSE(Peer().Paused);
    EXPECT_EQ(Volume(), 1.0);
}

TEST_F(ListeningLimits, TheMenuMarksTheChoicesAndTheTimerShowsTheTimeLeft)
{
    Open();
    auto items = Limits().MenuItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Label, "睡眠定时(_T)");
    EXPECT_EQ(items[1].Label, "音量上限(_V)");
    std::vector<std::string> sleep, ceiling;
    for (const auto& i : items[0].Submenu)
        sleep.push_back(i.Label + (i.Checked ? "*" : ""));
    for (const auto& i : items[1].Submenu)
        ceiling.push_back(i.Label + (i.Checked ? "*" : ""));
    EXPECT_EQ(sleep, (std::vector<std::string>{"关闭定时(_O)*", "15 分钟(_1)", "30 分钟(_3)", "45 分钟(_4)",
                                               "60 分钟(_6)", "90 分钟(_9)"}));
    EXPECT_EQ(ceiling, (std::vector<std::string>{"不限(_U)*", "80%(_8)", "60%(_6)", "40%(_4)"}));

    Choose("睡眠定时", "60 分钟(_6)");
    Choose("音量上限", "60%(_6)");
    dummy::AdvanceTime(1500);
    items = Limits().MenuItems();
    EXPECT_EQ(items[0].Label, "睡眠定时(_T)：还剩 59:59");
    EXPECT_TRUE(items[0].Submenu[4].Checked);
    EXPECT_FALSE(items[0].Submenu[0].Checked);
    EXPECT_TRUE(items[1].Submenu[2].Checked);
    EXPECT_EQ(TListeningLimits::SleepLabel(std::chrono::seconds(90 * 60)), "睡眠定时(_T)：还剩 90:00");
    EXPECT_EQ(TListeningLimits::SleepLabel(std::chrono::milliseconds(1)), "睡眠定时(_T)：还剩 0:01");
}

// The ceiling read at start from what the settings hold, and what a choice
// writes; anything else the settings hold is kept.
TEST_F(ListeningLimits, TheCeilingIsReadFromTheSettingsAndKeptWithTheirOtherContents)
{
    struct Case {
        backend::StoredSettings Stored;
        int Ceiling;
    };
    using S = backend::StoredSettings;
    const Case cases[] = {
        {{S::Missing, ""}, 100},
        {{S::Read, R"({"volumeCeiling": 40})"}, 40},
        {{S::Read, R"({"volumeCeiling": 80, "other": [1, 2]})"}, 80},
        {{S::Read, R"({"volumeCeiling": 50})"}, 100},  // not offered
        {{S::Read, R"({"volumeCeiling": "40"})"}, 100},
        {{S::Read, R"({"volumeCeiling": 40.0})"}, 100},
        {{S::Read, R"([40])"}, 100},
        {{S::Read, "{\"volumeCeiling\": 4"}, 100},  // cut short
        {{S::Read, std::string("\xff\xfe\0garbage", 10)}, 100},
        {{S::Read, ""}, 100},
        {{S::Unreadable, ""}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored.Text);
        dummy::Reset();
        dummy::Settings = c.Stored;
        Open();
        EXPECT_EQ(Limits().Ceiling(), c.Ceiling);
        // Set at the start, full or not.
        ASSERT_FALSE(Peer().VolumeLimits.empty());
        EXPECT_DOUBLE_EQ(Peer().VolumeLimits.front(), c.Ceiling / 100.0);
        EXPECT_DOUBLE_EQ(Volume(), c.Ceiling / 100.0);
        // Nothing is written until the user chooses.
        EXPECT_EQ(dummy::Settings.Text, c.Stored.Text);
        view.reset();
    }

    dummy::Reset();
    dummy::Settings = {S::Read, R"({"other": {"kept": true}, "volumeCeiling": 80})"};
    Open();
    Choose("音量上限", "40%(_4)");
    EXPECT_DOUBLE_EQ(Volume(), 0.4);
    EXPECT_EQ(TListeningLimits::ParseCeiling(dummy::Settings.Text), 40);
    EXPECT_NE(dummy::Settings.Text.find(R"("kept": true)"), std::string::npos) << dummy::Settings.Text;
    // The next start finds it.
    view.reset();
    Open();
    EXPECT_EQ(Limits().Ceiling(), 40);
    EXPECT_DOUBLE_EQ(Volume(), 0.4);
    // No timer is kept.
    Choose("睡眠定时", "15 分钟(_1)");
    view.reset();
    Open();
    EXPECT_EQ(Limits().SleepMinutes(), 0);
}

// Settings that are there but cannot be read are never written over, even
// when the user chooses; corrupt ones hold nothing and are replaced by the
// user's choice.
TEST_F(ListeningLimits, UnreadableSettingsAreNeverWrittenOver)
{
    dummy::Settings = {backend::StoredSettings::Unreadable, ""};
    Open();
    Choose("音量上限", "60%(_6)");
    EXPECT_DOUBLE_EQ(Volume(), 0.6);
    EXPECT_EQ(dummy::Settings.What, backend::StoredSettings::Unreadable);

    dummy::Reset();
    dummy::Settings = {backend::StoredSettings::Read, "not json"};
    Open();
    Choose("音量上限", "60%(_6)");
    EXPECT_EQ(TListeningLimits::ParseCeiling(dummy::Settings.Text), 60);
}

}  // namespace
