// What the program plays is heard: every kind of stream a station sends,
// and again after the web engine loses a process.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cmath>

#include "Harness.h"

using namespace e2e;

namespace {

std::vector<short> Sine(double Frequency, double Amplitude, double Seconds)
{
    std::vector<short> s(static_cast<size_t>(Seconds * SoundServer::kRate));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<short>(Amplitude * 32767 * std::sin(2 * M_PI * Frequency * i / SoundServer::kRate));
    return s;
}

// The check itself, on made-up signals: the tone at its frequency passes;
// silence, a quiet hum, another tone and noise do not.
TEST(ToneCheck, HearsTheToneAndNothingElse)
{
    EXPECT_TRUE(HasTone(Sine(660, 0.5, 0.5), 660));
    EXPECT_TRUE(HasTone(Sine(1320, 0.2, 0.25), 1320));
    EXPECT_FALSE(HasTone(std::vector<short>(24000, 0), 660));
    EXPECT_FALSE(HasTone(Sine(660, 0.01, 0.5), 660));
    EXPECT_FALSE(HasTone(Sine(880, 0.5, 0.5), 660));
    std::vector<short> noise(24000);
    unsigned seed = 1;
    for (short& x : noise)
        x = static_cast<short>((seed = seed * 1103515245 + 12345) >> 16);
    EXPECT_FALSE(HasTone(noise, 660));
}

constexpr auto kFirstSound = 40s;  // the engine's start on a loaded machine
const std::string kStation = "http://app.rurive.com/dodor/fm/";

struct Format {
    const char* What;
    double Tone;  // Hz, as tools/station_fixture.py encodes it
    friend void PrintTo(const Format& F, std::ostream* Out) { *Out << F.What; }
};

class Heard : public testing::TestWithParam<Format> {};

TEST_P(Heard, TheStationsToneReachesTheSoundServer)
{
    Playing p(GetParam().What);
    ASSERT_NE(p.window, 0u) << p.box.Proc().Stderr();
    EXPECT_TRUE(p.sound.WaitForTone(GetParam().Tone, kFirstSound))
        << "player events: " << testing::PrintToString(p.station.PlayerEvents());
    EXPECT_EQ(p.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, Heard,
                         testing::Values(Format{"mp3", 660}, Format{"ie11", 660}, Format{"ogg", 880},
                                         Format{"aac", 1100}, Format{"mse", 1320}),
                         [](const auto& Info) { return std::string(Info.param.What); });

// A page without audio, and one whose stream plays silence: nothing is heard,
// at any of the stations' frequencies.
class NotHeard : public testing::TestWithParam<Format> {};

TEST_P(NotHeard, SilenceFailsTheCheck)
{
    Playing p(GetParam().What);
    ASSERT_NE(p.window, 0u) << p.box.Proc().Stderr();
    ASSERT_TRUE(WaitFor([&] { return p.station.Painted(); }, kFirstSound));
    if (std::string(GetParam().What) == "silence") {
        ASSERT_TRUE(WaitFor(
            [&] {
                auto e = p.station.PlayerEvents();
                return std::find(e.begin(), e.end(), "playing") != e.end();
            },
            kFirstSound));
    }
    // Three seconds of whatever it plays.
    const size_t from = p.sound.Recorded().size();
    WaitFor([&] { return p.sound.Recorded().size() >= from + 3 * SoundServer::kRate; }, 20s);
    for (double tone : {660.0, 880.0, 1100.0, 1320.0})
        EXPECT_LT(p.sound.FirstTone(tone), 0) << tone << " Hz";
    EXPECT_EQ(p.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, NotHeard, testing::Values(Format{"coords", 0}, Format{"silence", 0}),
                         [](const auto& Info) { return std::string(Info.param.What); });

// The web process dies while the stream plays: the station is loaded again
// by itself and heard again, in the same window, with no box.
TEST(Recovery, WebProcessKilledWhilePlayingSoundComesBack)
{
    Playing p("mp3");
    ASSERT_NE(p.window, 0u) << p.box.Proc().Stderr();
    ASSERT_TRUE(p.sound.WaitForTone(660, kFirstSound));
    const pid_t web = p.Helper("WebKitWebProcess");
    ASSERT_NE(web, 0);
    ASSERT_EQ(kill(web, SIGKILL), 0);
    ASSERT_TRUE(WaitFor([&] { return !p.sound.Playing(660); }, 10s)) << "the sound never stopped";
    EXPECT_TRUE(p.sound.WaitForTone(660, 30s)) << "player events: "
                                              << testing::PrintToString(p.station.PlayerEvents());
    EXPECT_EQ(p.station.CountOf(kStation), 2);
    for (const auto& r : p.station.Requests())
        EXPECT_EQ(r["method"], "GET");
    EXPECT_EQ(p.screen.WindowsOf(p.box.Proc().Pid()), std::vector<XWindow>{p.window}) << "a box or a new window";
    EXPECT_EQ(p.Close(), 0);
}

// The network process dies while an endless stream plays: the engine starts
// a new one by itself, but the broken stream stays broken unless the program
// loads the station again.
TEST(Recovery, NetworkProcessKilledWhileStreamingSoundComesBack)
{
    Playing p("mp3");
    ASSERT_NE(p.window, 0u) << p.box.Proc().Stderr();
    ASSERT_TRUE(p.sound.WaitForTone(660, kFirstSound));
    const pid_t network = p.Helper("WebKitNetworkProcess");
    ASSERT_NE(network, 0);
    ASSERT_EQ(kill(network, SIGKILL), 0);
    // What the stream had buffered plays out first.
    ASSERT_TRUE(WaitFor([&] { return !p.sound.Playing(660); }, 15s)) << "the sound never stopped";
    EXPECT_TRUE(p.sound.WaitForTone(660, 30s)) << "player events: "
                                              << testing::PrintToString(p.station.PlayerEvents());
    EXPECT_EQ(p.station.CountOf(kStation), 2);
    EXPECT_EQ(p.screen.WindowsOf(p.box.Proc().Pid()), std::vector<XWindow>{p.window});
    EXPECT_EQ(p.Close(), 0);
}

// The page's process may use 1024 MiB (src/platform/gtk/WebView.cpp). The
// whole tree's resident set may pass that by: the program and the network
// process (about 210 MiB), the page process's shared libraries (about
// 160 MiB), and what the page allocates before the program, looking twice
// a second, ends it (up to half a second: 160 MiB at this page's 320 MiB/s).
// Measured peak: 1425 MiB (1879 MiB when the engine looked, itself).
constexpr long kPageLimitMiB = 1024, kTreeAboveLimitMiB = 1024;

// A page that allocates without bound is ended at its limit instead of
// taking the machine down, and the station is loaded again.
TEST(Recovery, PageAllocatingWithoutBoundEndsAtTheLimitAndIsReloaded)
{
    Playing p("hog");
    ASSERT_NE(p.window, 0u) << p.box.Proc().Stderr();
    const pid_t pid = p.box.Proc().Pid();
    std::atomic<long> peak{0};
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), TreeResidentKiB(pid));
            std::this_thread::sleep_for(20ms);
        }
    });
    const bool reloaded = WaitFor([&] { return p.station.CountOf(kStation) >= 2; }, 90s);
    const bool heard = reloaded && p.sound.WaitForTone(660, 30s);
    done = true;
    sampler.join();
    EXPECT_TRUE(reloaded) << "the runaway page was never ended";
    EXPECT_TRUE(heard);
    RecordProperty("peak_tree_rss_mib", std::to_string(peak / 1024));
    EXPECT_LT(peak / 1024, kPageLimitMiB + kTreeAboveLimitMiB);
    EXPECT_EQ(p.screen.WindowsOf(pid), std::vector<XWindow>{p.window});
    EXPECT_EQ(p.Close(), 0);
}

// A page that takes the web process down every time: three reloads, then
// the program leaves the view as it is, and still closes normally with every
// engine helper gone.
TEST(Recovery, KilledAgainAndAgainReloadsStopAtTheBound)
{
    Playing p("mp3");
    ASSERT_NE(p.window, 0u) << p.box.Proc().Stderr();
    ASSERT_TRUE(p.sound.WaitForTone(660, kFirstSound));
    for (int loss = 1; loss <= 4; ++loss) {
        const pid_t web = p.Helper("WebKitWebProcess");
        ASSERT_NE(web, 0) << "loss " << loss;
        ASSERT_EQ(kill(web, SIGKILL), 0);
        if (loss < 4) {
            ASSERT_TRUE(WaitFor([&] { return p.station.CountOf(kStation) == loss + 1; }, 30s))
                << "no reload after loss " << loss;
        }
    }
    // Well past the reload delay, nothing more is asked for.
    EXPECT_FALSE(WaitFor([&] { return p.station.CountOf(kStation) > 4; }, 8s));
    EXPECT_EQ(p.station.CountOf(kStation), 4);
    EXPECT_EQ(p.screen.WindowsOf(p.box.Proc().Pid()), std::vector<XWindow>{p.window});
    const pid_t pid = p.box.Proc().Pid();
    EXPECT_EQ(p.Close(), 0);
    EXPECT_TRUE(WaitFor([&] { return !GroupAlive(pid); }, 10s)) << "an engine helper was left";
}

}  // namespace
