// How the desktop sees the radio, whatever the user's language: one player
// in the media controls (MPRIS), under the program's title and desktop
// entry, that media keys pause and play; and its sound stream in the sound
// settings under the program's name and icon.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "DesktopBus.h"
#include "Harness.h"

using namespace e2e;

namespace {

constexpr auto kFirstSound = 40s;
// The song the station's stream says is playing (tools/station_fixture.py).
constexpr const char* kSong = "小星星";
const std::string kStation = "http://app.rurive.com/dodor/fm/";

// The properties of the sound server's playback streams from the processes
// of Pid's tree, as pactl lists them.
std::vector<std::map<std::string, std::string>> StreamsOf(const SoundServer& Sound, pid_t Pid)
{
    TempDir out;
    Process pactl({"pactl", "list", "sink-inputs"}, Sound.ToolEnv(), out.Path());
    pactl.Wait(20s);
    const std::vector<pid_t> tree = SoundClientIdsOf(Pid);
    std::vector<std::map<std::string, std::string>> streams;
    std::istringstream in(pactl.Stdout());
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Sink Input #", 0) == 0) {
            streams.emplace_back();
            continue;
        }
        // \t\tkey = "value"
        const auto eq = line.find(" = \"");
        if (streams.empty() || eq == std::string::npos || line.back() != '"')
            continue;
        const auto key = line.find_first_not_of('\t');
        streams.back()[line.substr(key, eq - key)] = line.substr(eq + 4, line.size() - eq - 5);
    }
    std::erase_if(streams, [&](auto& S) {
        return std::find(tree.begin(), tree.end(), std::atoi(S["application.process.id"].c_str())) == tree.end();
    });
    return streams;
}

struct Locale {
    const char* Name;
    const char* Lang;  // empty: no LANG at all
    friend void PrintTo(const Locale& L, std::ostream* Out) { *Out << L.Name; }
};

// The program under Locale's LANG and nothing else of the test's own
// locale settings; zh_CN and en_US come from the build tree (LOCPATH), so
// that the machine needs none generated.
std::map<std::string, std::string> LocaleEnv(const Locale& L)
{
    return {{"LANG", L.Lang},     {"LC_ALL", ""},           {"LC_CTYPE", ""}, {"LC_MESSAGES", ""},
            {"LANGUAGE", ""},     {"LOCPATH", TEST_LOCALES}};
}

class Identity : public testing::TestWithParam<Locale> {};

TEST_P(Identity, OnePlayerAndTheStreamCarryTheProgramsNameAndIcon)
{
    Playing p("mp3", {}, LocaleEnv(GetParam()));
    ASSERT_NE(p.window, 0u) << p.box.Proc().Stderr();
    ASSERT_TRUE(p.sound.WaitForTone(660, kFirstSound)) << testing::PrintToString(p.station.PlayerEvents());
    const pid_t pid = p.box.Proc().Pid();

    MediaControls controls;
    std::vector<std::string> players;
    WaitFor([&] { return !(players = controls.PlayersOf(pid)).empty(); }, 10s);
    ASSERT_EQ(players.size(), 1u) << "players: " << testing::PrintToString(players);
    const std::string& player = players.front();
    EXPECT_EQ(controls.GetString(player, kRoot, "Identity"), kTitle);
    EXPECT_EQ(controls.GetString(player, kRoot, "DesktopEntry"), "rurive-musicbox");
    EXPECT_TRUE(WaitFor([&] { return controls.GetString(player, kPlayer, "PlaybackStatus") == "Playing"; }, 10s));
    // A live station: nothing to seek in, no next or previous.
    for (const char* can : {"CanSeek", "CanGoNext", "CanGoPrevious"})
        EXPECT_EQ(controls.Get(player, kPlayer, can), "false") << can;
    for (const char* can : {"CanPlay", "CanPause"})
        EXPECT_EQ(controls.Get(player, kPlayer, can), "true") << can;

    // The sound settings: the program's name and icon, and what plays, as
    // the station's stream names it.
    std::vector<std::map<std::string, std::string>> streams;
    EXPECT_TRUE(WaitFor(
        [&] {
            streams = StreamsOf(p.sound, pid);
            return !streams.empty() &&
                   std::all_of(streams.begin(), streams.end(), [](auto& S) { return S["media.name"] == kSong; });
        },
        10s));
    ASSERT_FALSE(streams.empty());
    for (auto& stream : streams) {
        EXPECT_EQ(stream["application.name"], kTitle);
        EXPECT_EQ(stream["application.icon_name"], "rurive-musicbox");
        EXPECT_EQ(stream["media.name"], kSong);
    }
    EXPECT_EQ(p.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Locales, Identity,
                         testing::Values(Locale{"zh_CN", "zh_CN.UTF-8"}, Locale{"en_US", "en_US.UTF-8"},
                                         Locale{"C", "C.UTF-8"}, Locale{"none", ""}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The one player of the program in P, once its tone is heard; empty (the
// failure said) when the window, the tone or the one player does not come.
std::string HeardPlayer(Playing& P, MediaControls& Controls)
{
    std::vector<std::string> players;
    EXPECT_NE(P.window, 0u) << P.box.Proc().Stderr();
    if (!P.window)
        return {};
    const bool heard = P.sound.WaitForTone(660, kFirstSound);
    EXPECT_TRUE(heard) << testing::PrintToString(P.station.PlayerEvents());
    const bool one = heard && WaitFor([&] { return (players = Controls.PlayersOf(P.box.Proc().Pid())).size() == 1; }, 10s);
    EXPECT_TRUE(!heard || one) << "players: " << testing::PrintToString(players);
    return one ? players.front() : std::string();
}

// Pause from the media controls (what a media key does) silences the radio,
// and Play brings it back, in the same window.
TEST(MediaKeys, PauseSilencesTheStationAndPlayBringsItBack)
{
    Playing p("mp3");
    MediaControls controls;
    const std::string player = HeardPlayer(p, controls);
    ASSERT_FALSE(player.empty());

    controls.Send(player, "Pause");
    ASSERT_TRUE(WaitFor([&] { return !p.sound.Playing(660); }, 5s)) << "still heard after Pause";
    EXPECT_EQ(controls.GetString(player, kPlayer, "PlaybackStatus"), "Paused");
    // Two more seconds of the recording, and none of it holds the tone.
    const size_t from = p.sound.Recorded().size();
    ASSERT_TRUE(WaitFor([&] { return p.sound.Recorded().size() >= from + 2 * SoundServer::kRate; }, 10s));
    const std::vector<short> all = p.sound.Recorded();
    EXPECT_FALSE(HasTone(std::vector<short>(all.begin() + static_cast<long>(from), all.end()), 660));

    controls.Send(player, "Play");
    EXPECT_TRUE(p.sound.WaitForTone(660, 10s)) << "not heard again after Play";
    EXPECT_TRUE(WaitFor([&] { return controls.GetString(player, kPlayer, "PlaybackStatus") == "Playing"; }, 10s));
    EXPECT_EQ(p.screen.WindowsOf(p.box.Proc().Pid()), std::vector<XWindow>{p.window});
    EXPECT_EQ(p.Close(), 0);
}

// The sleep timer, on a clock thirty times as fast (15 minutes in 30 s, the
// fade in one second): the recording fades to silence rather than cutting
// off, the media controls then show the station Paused as their own Pause
// does, the window stays, and Play brings the tone back at full level.
TEST(SleepTimer, FadesTheStationToSilenceThenPausesAndPlayBringsItBackAtFullLevel)
{
    constexpr int kScale = 30;
    Playing p("mp3", {}, {{"RURIVE_MUSICBOX_TEST_CLOCK_SCALE", std::to_string(kScale)}});
    MediaControls controls;
    const std::string player = HeardPlayer(p, controls);
    ASSERT_FALSE(player.empty());
    const pid_t pid = p.box.Proc().Pid();
    const size_t settled = p.sound.Recorded().size() + SoundServer::kRate;
    ASSERT_TRUE(WaitFor([&] { return p.sound.Recorded().size() >= settled; }, 10s));
    const double full = p.sound.Level(1s);

    // Fifteen minutes, by the menu's mnemonics.
    p.screen.Focus(p.window);
    p.screen.Key("space", {"Alt_L"});
    ASSERT_TRUE(WaitFor([&] { return p.screen.WindowsOf(pid).size() > 1; }, 5s));
    p.screen.Key("t");
    ASSERT_TRUE(WaitFor([&] { return p.screen.WindowsOf(pid).size() > 2; }, 5s));
    p.screen.Key("1");
    ASSERT_TRUE(WaitFor([&] { return p.screen.WindowsOf(pid).size() == 1; }, 5s));
    const size_t chosen = p.sound.Recorded().size();

    ASSERT_TRUE(WaitFor([&] { return controls.GetString(player, kPlayer, "PlaybackStatus") == "Paused"; },
                        std::chrono::seconds(15 * 60 / kScale + 15)))
        << "not paused when the timer ran out";
    // Two more seconds, then the curve: the level of every 100 ms from the
    // choice on, as a share of the level before.
    const size_t paused = p.sound.Recorded().size();
    ASSERT_TRUE(WaitFor([&] { return p.sound.Recorded().size() >= paused + 2 * SoundServer::kRate; }, 10s));
    const std::vector<short> all = p.sound.Recorded();
    const size_t piece = SoundServer::kRate / 10;
    std::vector<double> curve;
    for (size_t at = chosen; at + piece <= all.size(); at += piece)
        curve.push_back(Rms(all.data() + at, piece) / full);
    // The fade: from the last piece at full level to the first silent one.
    size_t lastFull = 0, firstSilent = curve.size();
    for (size_t i = 0; i < curve.size(); ++i)
        if (curve[i] > 0.9)
            lastFull = i;
    for (size_t i = lastFull; i < curve.size(); ++i)
        if (curve[i] < 0.01) {
            firstSilent = i;
            break;
        }
    std::printf("[ fade ] level every 100 ms, as a share of full, from 0.5 s before the fade:");
    for (size_t i = lastFull >= 5 ? lastFull - 5 : 0; i < std::min(curve.size(), firstSilent + 5); ++i)
        std::printf(" %.3f", curve[i]);
    std::printf("\n");
    ASSERT_LT(firstSilent, curve.size()) << "never silent";
    // Thirty seconds at thirty times: about one second, falling all the way.
    const double fadeSeconds = (firstSilent - lastFull) / 10.0;
    EXPECT_GE(fadeSeconds, 0.6) << "cut off rather than faded";
    EXPECT_LE(fadeSeconds, 2.0);
    for (size_t i = lastFull + 1; i + 1 < firstSilent; ++i)
        EXPECT_LE(curve[i + 1], curve[i] + 0.05) << "the fade rose again at " << i;
    EXPECT_FALSE(HasTone(std::vector<short>(all.begin() + static_cast<long>(paused), all.end()), 660));
    EXPECT_EQ(p.screen.WindowsOf(pid), std::vector<XWindow>{p.window}) << "the window went";

    controls.Send(player, "Play");
    ASSERT_TRUE(p.sound.WaitForTone(660, 15s)) << "not heard again after Play";
    EXPECT_TRUE(WaitFor([&] { return controls.GetString(player, kPlayer, "PlaybackStatus") == "Playing"; }, 10s));
    const size_t from = p.sound.Recorded().size() + SoundServer::kRate;
    ASSERT_TRUE(WaitFor([&] { return p.sound.Recorded().size() >= from + SoundServer::kRate; }, 10s));
    const std::vector<short> again = p.sound.Recorded();
    const double level = Rms(again.data() + from, SoundServer::kRate) / full;
    std::printf("[ fade ] after Play: %.3f of the level before\n", level);
    EXPECT_NEAR(level, 1.0, 0.05);
    EXPECT_EQ(p.Close(), 0);
}

// The user pauses the station with the page's own player: the pause holds
// while the station goes away and comes back, and their play brings the
// station back.
TEST(PagePause, TheUsersPauseInThePageHoldsThroughAnOutageAndTheirPlayBringsTheStationBack)
{
    const std::vector<std::string> port = {"--port", std::to_string(FreePort())};
    SoundServer sound;
    auto station = std::make_unique<Station>("mp3", 0, port);
    MusicBox box(station->ProxyUrl(), sound.Env());
    XServer screen;
    const XWindow window = screen.WaitForWindow(box.Proc().Pid(), kCaption);
    ASSERT_NE(window, 0u) << box.Proc().Stderr();
    ASSERT_TRUE(sound.WaitForTone(660, kFirstSound));
    // The player's play and pause button, where the page shows it.
    const Rect client = screen.Client(window);
    const int buttonX = client.X + 158, buttonY = client.Y + 131;
    screen.Click(buttonX, buttonY);
    ASSERT_TRUE(WaitFor([&] { return !sound.Playing(660); }, 5s)) << "still heard after the page's pause";
    // The media controls show the page's pause as a pause.
    MediaControls controls;
    std::vector<std::string> players;
    ASSERT_TRUE(WaitFor([&] { return (players = controls.PlayersOf(box.Proc().Pid())).size() == 1; }, 10s));
    EXPECT_TRUE(WaitFor([&] { return controls.GetString(players.front(), kPlayer, "PlaybackStatus") == "Paused"; }, 5s))
        << controls.GetString(players.front(), kPlayer, "PlaybackStatus");

    const size_t from = sound.Recorded().size();
    const auto recorded = [&](int Seconds) {
        return WaitFor([&] { return sound.Recorded().size() >= from + static_cast<size_t>(Seconds) * SoundServer::kRate; },
                       60s);
    };
    station.reset();
    ASSERT_TRUE(recorded(13));
    station = std::make_unique<Station>("mp3", 0, port);
    ASSERT_TRUE(recorded(20));
    const std::vector<short> all = sound.Recorded();
    EXPECT_FALSE(HasTone(std::vector<short>(all.begin() + static_cast<long>(from), all.end()), 660));
    EXPECT_EQ(station->CountOf(kStation), 0) << "loaded again against the user's pause";

    screen.Click(buttonX, buttonY);
    EXPECT_TRUE(sound.WaitForTone(660, 15s)) << "not heard again after the user's play; player events: "
                                             << testing::PrintToString(station->PlayerEvents());
    EXPECT_LE(station->CountOf(kStation), 1);
    screen.RequestClose(window);
    EXPECT_EQ(box.Proc().Wait(15s), 0);
}

// The web browser a button opens plays its own sound under its own name:
// it gets none of what the program tells the sound server about itself.
TEST(Identity, TheBrowserAButtonOpensKeepsItsOwnName)
{
    Station station;
    StandInOpener opener;
    MusicBox box(station.ProxyUrl(), {{"PATH", opener.SearchPath()}});
    XServer screen;
    const XWindow w = screen.WaitForWindow(box.Proc().Pid(), kCaption);
    ASSERT_NE(w, 0u) << box.Proc().Stderr();
    ASSERT_TRUE(WaitFor([&] { return station.Painted(); }, 30s));
    const Rect client = screen.Client(w);
    screen.Click(client.X + 52, client.Y + 25);
    ASSERT_TRUE(WaitFor([&] { return opener.Launches().size() == 1; }, 10s)) << "the button launched nothing";
    EXPECT_EQ(opener.SoundProperties(), std::vector<std::string>{});
    screen.RequestClose(w);
    EXPECT_EQ(box.Proc().Wait(15s), 0);
}

}  // namespace
