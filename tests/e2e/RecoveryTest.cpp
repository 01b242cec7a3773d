// The radio comes back by itself after whatever takes the station away:
// its server down or answering errors, the way to it dark, the network gone,
// the machine asleep; and not while the user has paused it. Heard on the
// program's own sound server, counted in the station's request log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <thread>

#include "DesktopBus.h"
#include "Harness.h"

using namespace e2e;

namespace {

constexpr auto kFirstSound = 40s;  // the engine's start on a loaded machine
const std::string kStation = "http://app.rurive.com/dodor/fm/";
const std::string kStream = "http://app.rurive.com/dodor/fm/stream.mp3";
// The MP3 stream's tone, and the one it plays once the station is back from
// a fault (tools/station_fixture.py): only a stream the program opened
// after the station came back plays the second.
constexpr double kTone = 660, kToneBack = 770;
// The sound is back this soon after the station is, for outages up to a
// minute (the buffered sound playing out, the schedule's next try, the page
// and the stream loading); past a minute the schedule waits 60 s between
// tries, and the bound is that much longer.
constexpr auto kBackWithin = 15s, kBackAfterLongWithin = 75s;
// Told by the system (the network is back, the machine woke), the program
// retries at once: sound within this, far less than the schedule's wait
// at that point.
constexpr auto kToldWithin = 10s;

// The most loads of the station address the schedule allows in Seconds of
// outage: one after each of the waits 1, 2, 4, 8 s from the loss, then every
// 8 s while the station has been away less than a minute, then 16, 32 and
// every 60 s, each counted from the try before as if it failed at once; and
// one more for the load under way when it began (or the first load, for a
// station down at the start).
int MostLoads(double Seconds)
{
    int loads = 1;
    double wait = 1;
    for (double at = 0;;) {
        const double longest = at < 60 ? 8 : 60;
        at += std::min(wait, longest);
        if (at > Seconds)
            return loads;
        ++loads;
        wait = std::min(wait * 2, longest);
    }
}

TEST(Schedule, CountsTheLoadsEachWaitAllows)
{
    EXPECT_EQ(MostLoads(0.5), 1);
    EXPECT_EQ(MostLoads(1), 2);     // at 1 s
    EXPECT_EQ(MostLoads(20), 5);    // 1, 3, 7, 15
    EXPECT_EQ(MostLoads(30), 6);    // and 23
    EXPECT_EQ(MostLoads(180), 15);  // 31, 39, 47, 55, 63, 71, then 87, 119, 179
    EXPECT_EQ(MostLoads(238), 15);
    EXPECT_EQ(MostLoads(240), 16);  // then every 60 s
}

// What the station saw, for a failure's message.
std::string Report(const Station& S)
{
    std::string streams;
    for (const auto& s : S.Streams())
        streams += "\n  " + s.dump();
    std::string requests;
    for (const auto& r : S.Requests())
        requests += "\n  " + std::to_string(r["time"].get<double>()) + " " + r["url"].get<std::string>() + " " +
                    r.value("fault", "");
    return "player events: " + testing::PrintToString(S.PlayerEvents()) + "; streams:" + streams +
           "\nrequests:" + requests;
}

// When the station's address was loaded from From on, in seconds from From.
std::string LoadTimes(const Station& S, double From)
{
    std::string times;
    char one[32];
    for (const auto& r : S.Requests())
        if (r["url"] == kStation && r["time"].get<double>() >= From) {
            std::snprintf(one, sizeof one, " %+.1f", r["time"].get<double>() - From);
            times += one;
        }
    return times.empty() ? " none" : times;
}

// Waits until the time of day passes T (seconds since the epoch).
void Until(double T)
{
    while (Now() < T)
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(T - Now(), 0.5)));
}

// Seconds from sample From of the recording to the first that holds the
// tone, once it plays within Timeout; negative if it does not.
double HeardWithin(const SoundServer& Sound, const std::vector<double>& Tones, size_t From,
                   std::chrono::milliseconds Timeout)
{
    // Playing looks at the last half second: all of it recorded since From.
    const auto playing = [&] {
        return Sound.Samples() >= From + SoundServer::kRate / 2 &&
               std::any_of(Tones.begin(), Tones.end(), [&](double T) { return Sound.Playing(T); });
    };
    if (!WaitFor(playing, Timeout))
        return -1;
    double first = -1;
    for (double t : Tones) {
        const double at = Sound.FirstTone(t, From);
        if (at >= 0 && (first < 0 || at < first))
            first = at;
    }
    return first < 0 ? -1 : first - static_cast<double>(From) / SoundServer::kRate;
}

// Waits while the sound server records Duration more.
void Listen(const SoundServer& Sound, std::chrono::seconds Duration)
{
    const size_t from = Sound.Samples();
    ASSERT_TRUE(WaitFor([&] { return Sound.Samples() >= from + Duration.count() * SoundServer::kRate; },
                        Duration * 2 + 10s));
}

// The share of the quarter seconds recorded from sample From on that hold
// one of the tones. (The stream repeats a ten-second recording, and a
// quarter second across the seam may not pass for a steady tone.)
double ToneShare(const SoundServer& Sound, const std::vector<double>& Tones, size_t From)
{
    const std::vector<short> all = Sound.Recorded(From);
    const size_t window = SoundServer::kRate / 4;
    int windows = 0, toned = 0;
    for (size_t at = 0; at + window <= all.size(); at += window, ++windows) {
        const std::vector<short> part(all.begin() + static_cast<long>(at),
                                      all.begin() + static_cast<long>(at + window));
        toned += std::any_of(Tones.begin(), Tones.end(), [&](double T) { return HasTone(part, T); });
    }
    return windows ? static_cast<double>(toned) / windows : 0;
}

// The station's stream playing for ten seconds, as it does all day: the
// engine has what it buffers ahead.
void Steady(const Playing& P)
{
    ASSERT_TRUE(P.sound.WaitForTone(kTone, kFirstSound)) << Report(P.station);
    const size_t from = P.sound.Samples();
    Listen(P.sound, 10s);
    ASSERT_GT(ToneShare(P.sound, {kTone}, from), 0.8) << Report(P.station);
}

// Once heard again, the sound stays: most of the next five seconds hold it
// (a stream just started may still falter a moment).
void StaysHeard(const SoundServer& Sound, const std::vector<double>& Tones)
{
    const size_t from = Sound.Samples();
    Listen(Sound, 5s);
    EXPECT_GT(ToneShare(Sound, Tones, from), 0.5) << "heard again, then gone";
}

struct Outage {
    const char* Name;
    const char* Kind;     // as the station fixture's faults
    double Seconds;
    const char* Streams;  // what the running stream does: "close", "stall"
    friend void PrintTo(const Outage& O, std::ostream* Out) { *Out << O.Name; }
};

class StationAway : public testing::TestWithParam<Outage> {};

// The station goes away while the stream plays and comes back: the stream
// is heard again within the bound, and the station was asked for no more
// often than the schedule allows while it was away.
TEST_P(StationAway, TheStreamIsHeardAgainWithoutHammering)
{
    const Outage& o = GetParam();
    Playing p("mp3");
    ASSERT_NE(p.window, 0u) << p.box.Proc().Stderr();
    ASSERT_NO_FATAL_FAILURE(Steady(p));

    const Station::Fault fault = p.station.Cut(o.Kind, o.Seconds, o.Streams);
    Until(fault.End);
    const size_t back = p.sound.Samples();
    // A closed stream cannot go on: only a new one, with the second tone,
    // is sound that came back. A stalled one may go on where it stopped.
    const std::vector<double> tones =
        std::string(o.Streams) == "close" ? std::vector<double>{kToneBack} : std::vector<double>{kTone, kToneBack};
    const auto bound = o.Seconds > 60 ? kBackAfterLongWithin : kBackWithin;
    const double heard = HeardWithin(p.sound, tones, back, bound);
    EXPECT_GE(heard, 0) << "not heard within " << bound.count() << " s of the station's return; " << Report(p.station);
    if (heard >= 0)
        StaysHeard(p.sound, tones);
    const int loads = p.station.CountBetween(kStation, fault.Start, fault.End);
    const int streams = p.station.CountBetween(kStream, fault.Start, fault.End);
    EXPECT_LE(loads, MostLoads(o.Seconds));
    EXPECT_LE(streams, MostLoads(o.Seconds));
    RecordProperty("time_to_sound_s", std::to_string(heard));
    RecordProperty("loads_while_away", loads);
    RecordProperty("stream_requests_while_away", streams);
    std::printf("%s: heard %.1f s after the station's return; %d loads, %d stream requests while away; "
                "loads at%s s from the cut, the station back at %+.1f s\n",
                o.Name, heard, loads, streams, LoadTimes(p.station, fault.Start).c_str(), fault.End - fault.Start);
    EXPECT_EQ(p.screen.WindowsOf(p.box.Proc().Pid()), std::vector<XWindow>{p.window});
    EXPECT_EQ(p.Close(), 0);
}

// Refusals close the running stream, as a restarting server does; a black
// hole stalls it, as a path that goes dark does, and it goes on (with what
// was held) once the path is back. The three-minute outage runs once, as a
// refusal: it alone takes as long as the rest of the table.
INSTANTIATE_TEST_SUITE_P(
    Outages, StationAway,
    testing::Values(Outage{"Refused1s", "refuse", 1, "close"}, Outage{"BlackHole1s", "blackhole", 1, "stall"},
                    Outage{"Refused20s", "refuse", 20, "close"}, Outage{"BlackHole20s", "blackhole", 20, "stall"},
                    Outage{"Refused3min", "refuse", 180, "close"},
                    Outage{"Unavailable30s", "503", 30, "close"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The computer started before its network: the station cannot be reached
// for the first 15 s, then is heard within the bound of its return.
TEST(StationAwayAtStart, HeardOnceItIsUp)
{
    Playing p("mp3", {"--fault", "refuse:15"});
    ASSERT_NE(p.window, 0u) << p.box.Proc().Stderr();
    const auto faults = p.station.Faults();
    ASSERT_EQ(faults.size(), 1u);
    Until(faults[0].End);
    const size_t back = p.sound.Samples();
    const double heard = HeardWithin(p.sound, {kToneBack}, back, kBackWithin);
    EXPECT_GE(heard, 0) << Report(p.station);
    const int loads = p.station.CountBetween(kStation, faults[0].Start, faults[0].End);
    EXPECT_GE(loads, 1) << "the station was never asked for while away";
    EXPECT_LE(loads, MostLoads(15));
    RecordProperty("time_to_sound_s", std::to_string(heard));
    RecordProperty("loads_while_away", loads);
    std::printf("down at start: heard %.1f s after the station came up; %d loads while away, at%s s\n", heard,
                loads, LoadTimes(p.station, faults[0].Start).c_str());
    EXPECT_EQ(p.Close(), 0);
}

// The machine sleeps for 45 s, the station out of reach meanwhile (its
// streams closed, as a server closes a connection that went quiet), and
// wakes with the station there: the program retries at once on logind's
// word. The schedule's own next try would come some 20 s later (its tries
// at about 3, 6, 11, 20 and 36 s, then 68 s).
TEST(ComesBackWhenTold, WakingFromSleep)
{
    StandInLogind logind;
    Playing p("mp3");
    ASSERT_NE(p.window, 0u) << p.box.Proc().Stderr();
    ASSERT_NO_FATAL_FAILURE(Steady(p));
    logind.PrepareForSleep(true);
    const Station::Fault asleep = p.station.Cut("refuse", 45);
    Until(asleep.End);
    const size_t back = p.sound.Samples();
    logind.PrepareForSleep(false);
    const double heard = HeardWithin(p.sound, {kToneBack}, back, kToldWithin);
    EXPECT_GE(heard, 0) << "not heard within " << kToldWithin.count() << " s of waking; " << Report(p.station);
    const int loads = p.station.CountBetween(kStation, asleep.Start, asleep.End);
    EXPECT_LE(loads, MostLoads(45));
    EXPECT_GE(p.station.CountBetween(kStation, asleep.End, asleep.End + 2), 1)
        << "not loaded at once on waking; loads at" << LoadTimes(p.station, asleep.Start) << " s from the sleep";
    RecordProperty("time_to_sound_s", std::to_string(heard));
    RecordProperty("loads_while_away", loads);
    std::printf("sleep and wake: heard %.1f s after waking; %d loads while asleep; loads at%s s from the sleep\n",
                heard, loads, LoadTimes(p.station, asleep.Start).c_str());
    EXPECT_EQ(p.Close(), 0);
}

// The network goes away for a minute and comes back, in a network
// namespace of the test's own: loopback, where the station is, goes down
// (the stream stalls, nothing reaches the station) and up again, and the
// system's network monitor tells the program, which retries at once. The
// stalled stream cannot come back by itself that soon: TCP's next try on a
// connection quiet for a minute is half a minute or more away.
TEST(ComesBackWhenTold, NetworkDownAndUp)
{
    if (!InOwnNetworkNamespace(300s))
        return;
    // GLib's own watch of the kernel's routes, not a network manager's
    // (there is none in the namespace).
    Playing p("mp3", {}, {{"GIO_USE_NETWORK_MONITOR", "netlink"}});
    ASSERT_NE(p.window, 0u) << p.box.Proc().Stderr();
    ASSERT_NO_FATAL_FAILURE(Steady(p));
    const double down = Now();
    SetNetwork(false);
    Until(down + 60);
    SetNetwork(true);
    const double up = Now();
    const size_t back = p.sound.Samples();
    const double heard = HeardWithin(p.sound, {kTone, kToneBack}, back, kToldWithin);
    EXPECT_GE(heard, 0) << "not heard within " << kToldWithin.count() << " s of the network's return; "
                        << Report(p.station);
    // At once: a connection tried while the network was gone would be
    // retried by TCP only seconds later.
    const int loads = p.station.CountBetween(kStation, up, up + 2);
    EXPECT_GE(loads, 1) << "the station was not loaded again at once when the network came back; loads at"
                        << LoadTimes(p.station, down) << " s from its going";
    RecordProperty("time_to_sound_s", std::to_string(heard));
    std::printf("network down and up: heard %.1f s after it came back; %d loads within 2 s; loads at%s s from "
                "its going\n",
                heard, loads, LoadTimes(p.station, down).c_str());
    EXPECT_EQ(p.Close(), 0);
}

// The user pauses from the media controls; the station blips (20 s of
// refusals, the stream closed) while the radio stays paused for two
// minutes: nothing is heard and the station is not loaded again. Play
// then brings the sound back.
TEST(PausedByTheUser, StaysSilentThroughABlipAndPlayBringsTheSoundBack)
{
    Playing p("mp3");
    ASSERT_NE(p.window, 0u) << p.box.Proc().Stderr();
    ASSERT_NO_FATAL_FAILURE(Steady(p));
    MediaControls controls;
    std::vector<std::string> players;
    ASSERT_TRUE(WaitFor([&] { return (players = controls.PlayersOf(p.box.Proc().Pid())).size() == 1; }, 10s));
    const std::string player = players.front();

    controls.Send(player, "Pause");
    ASSERT_TRUE(WaitFor([&] { return !p.sound.Playing(kTone); }, 5s)) << "still heard after Pause";
    const double paused = Now();
    const size_t from = p.sound.Samples();
    const auto streamed = [&] {
        long bytes = 0;
        for (const auto& s : p.station.Streams())
            bytes += s["bytes"].get<long>();
        return bytes;
    };
    const long before = streamed();
    p.station.Cut("refuse", 20);
    Until(paused + 120);
    EXPECT_EQ(ToneShare(p.sound, {kTone, kToneBack}, from), 0) << "heard while paused";
    EXPECT_EQ(p.station.CountBetween(kStation, paused, Now()), 0) << "the station was loaded while paused";
    const long whilePaused = streamed() - before;
    RecordProperty("stream_bytes_while_paused", std::to_string(whilePaused));

    controls.Send(player, "Play");
    const double heard = HeardWithin(p.sound, {kToneBack}, p.sound.Samples(), kBackWithin);
    EXPECT_GE(heard, 0) << "not heard within " << kBackWithin.count() << " s of Play; " << Report(p.station);
    RecordProperty("time_to_sound_s", std::to_string(heard));
    std::printf("paused through a blip: %ld stream bytes taken while paused; heard %.1f s after Play\n",
                whilePaused, heard);
    EXPECT_EQ(p.Close(), 0);
}

// The program's sound streams on the test's sound server, as pactl lists
// them: whether each is corked.
std::vector<bool> CorkedStreamsOf(const SoundServer& Sound, pid_t Pid)
{
    TempDir out;
    Process pactl({"pactl", "list", "sink-inputs"}, Sound.ToolEnv(), out.Path());
    pactl.Wait(20s);
    const std::vector<pid_t> tree = SoundClientIdsOf(Pid);
    std::vector<bool> corked;
    bool isCorked = false, inStream = false;
    std::istringstream in(pactl.Stdout());
    const auto ours = [&](const std::string& Line) {
        const auto at = Line.find("application.process.id = \"");
        if (at == std::string::npos)
            return false;
        const pid_t pid = std::atoi(Line.c_str() + at + 26);
        return std::find(tree.begin(), tree.end(), pid) != tree.end();
    };
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Sink Input #", 0) == 0) {
            inStream = true;
            isCorked = false;
        } else if (inStream && line.find("Corked: yes") != std::string::npos) {
            isCorked = true;
        } else if (inStream && ours(line)) {
            corked.push_back(isCorked);
            inStream = false;
        }
    }
    return corked;
}

// The station heard, and the program's one player on the media controls.
void HeardWithPlayer(Playing& P, double Tone, const MediaControls& Controls, std::string& Player)
{
    ASSERT_NE(P.window, 0u) << P.box.Proc().Stderr();
    ASSERT_TRUE(P.sound.WaitForTone(Tone, kFirstSound)) << Report(P.station);
    std::vector<std::string> players;
    const pid_t pid = P.box.Proc().Pid();
    ASSERT_TRUE(WaitFor([&] { return (players = Controls.PlayersOf(pid)).size() == 1; }, 10s));
    Player = players.front();
}

// One kind of station page, paused from the media controls and played again.
struct StationKind {
    const char* Page;
    double Tone;
    // What its player reads from the station, and what Play brings: a new
    // request for the stream, or the station's page loaded again.
    const char* Source;
    const char* PlayLoads;
    friend void PrintTo(const StationKind& K, std::ostream* Out) { *Out << K.Page; }
};

class PausedMeansStopped : public testing::TestWithParam<StationKind> {};

// The sound is back this soon after Play: the stream asked for again, or the
// page loaded again, and the engine's buffering before it plays.
constexpr auto kPlayWithin = 10s;
// Once paused, the station sends nothing more after this.
constexpr auto kStopsReadingWithin = 5s;

// Pause from the media controls stops the page's player: nothing is heard,
// the program's sound stream is corked or gone, the station sends nothing
// more; Play rejoins the station where it is now, with a new request.
TEST_P(PausedMeansStopped, NothingHeardOrReadAndPlayRejoinsTheStation)
{
    const StationKind& k = GetParam();
    const std::string source = std::string("http://app.rurive.com/dodor/fm/") + k.Source;
    const std::string loads = std::string("http://app.rurive.com/dodor/fm/") + k.PlayLoads;
    Playing p(k.Page);
    MediaControls controls;
    std::string player;
    ASSERT_NO_FATAL_FAILURE(HeardWithPlayer(p, k.Tone, controls, player));
    const pid_t pid = p.box.Proc().Pid();
    ASSERT_FALSE(CorkedStreamsOf(p.sound, pid).empty()) << "no sound stream of the program's while it plays";

    controls.Send(player, "Pause");
    const double paused = Now();
    ASSERT_TRUE(WaitFor([&] { return !p.sound.Playing(k.Tone); }, 5s)) << "still heard after Pause";
    EXPECT_EQ(controls.GetString(player, kPlayer, "PlaybackStatus"), "Paused");
    const auto corkedOrGone = [&] {
        const std::vector<bool> streams = CorkedStreamsOf(p.sound, pid);
        return std::all_of(streams.begin(), streams.end(), [](bool Corked) { return Corked; });
    };
    EXPECT_TRUE(WaitFor(corkedOrGone, 10s)) << "a sound stream of the program's still runs";
    const auto streamed = [&] {
        long bytes = 0;
        for (const auto& s : p.station.Streams())
            bytes += s["bytes"].get<long>();
        return bytes;
    };
    Until(paused + std::chrono::duration<double>(kStopsReadingWithin).count());
    const long before = streamed();
    const double quietFrom = Now();
    const size_t from = p.sound.Samples();
    Listen(p.sound, 15s);
    const long whilePaused = streamed() - before;
    EXPECT_EQ(whilePaused, 0) << "stream bytes taken while paused; " << Report(p.station);
    EXPECT_EQ(ToneShare(p.sound, {k.Tone}, from), 0) << "heard while paused";
    EXPECT_EQ(p.station.CountBetween(source, quietFrom, Now()), 0) << "asked for while paused";
    const std::vector<bool> pausedStreams = CorkedStreamsOf(p.sound, pid);
    EXPECT_TRUE(corkedOrGone());
    EXPECT_EQ(controls.GetString(player, kPlayer, "PlaybackStatus"), "Paused");

    const double play = Now();
    controls.Send(player, "Play");
    const double heard = HeardWithin(p.sound, {k.Tone}, p.sound.Samples(), kPlayWithin);
    EXPECT_GE(heard, 0) << "not heard within " << kPlayWithin.count() << " s of Play; " << Report(p.station);
    EXPECT_GE(p.station.CountBetween(loads, play, Now()), 1) << "Play did not load " << loads << "; "
                                                             << Report(p.station);
    EXPECT_TRUE(WaitFor([&] { return controls.GetString(player, kPlayer, "PlaybackStatus") == "Playing"; }, 10s));
    RecordProperty("time_to_sound_s", std::to_string(heard));
    RecordProperty("stream_bytes_while_paused", std::to_string(whilePaused));
    std::printf("%s: %ld stream bytes in 15 s paused (from %.0f s after Pause), %zu sound streams (corked) left; "
                "heard %.1f s after Play, which loaded %s\n",
                k.Page, whilePaused, std::chrono::duration<double>(kStopsReadingWithin).count(),
                pausedStreams.size(), heard, *k.PlayLoads ? k.PlayLoads : "the station's page");
    EXPECT_EQ(p.Close(), 0);
    EXPECT_TRUE(CorkedStreamsOf(p.sound, pid).empty()) << "a sound stream outlived the program";
}

// The MP3 stream and the AAC stream play an address, which the player lets
// go of and asks for again, also from a frame of another origin; the MSE
// page feeds its player itself, and Play loads the page again.
INSTANTIATE_TEST_SUITE_P(Pages, PausedMeansStopped,
                         testing::Values(StationKind{"mp3", 660, "stream.mp3", "stream.mp3"},
                                         StationKind{"framed", 660, "stream.mp3", "stream.mp3"},
                                         StationKind{"aac", 1100, "stream.aac", "stream.aac"},
                                         StationKind{"mse", 1320, "tone.mp4", ""}),
                         [](const auto& Info) { return std::string(Info.param.Page); });

// A pause made with the page's own player is the page's: the media controls
// show it, and the program does nothing to the page. Play from the media
// controls then starts the player's stream again, at the live point, with
// no load of the station.
TEST(PausedMeansStopped, ThePagesOwnPauseIsShownAndPlayRejoinsTheStream)
{
    Playing p("mp3");
    MediaControls controls;
    std::string player;
    ASSERT_NO_FATAL_FAILURE(HeardWithPlayer(p, kTone, controls, player));
    // The player's play and pause button, where the page shows it.
    const Rect client = p.screen.Client(p.window);
    p.screen.Click(client.X + 158, client.Y + 131);
    ASSERT_TRUE(WaitFor([&] { return !p.sound.Playing(kTone); }, 5s)) << "still heard after the page's pause";
    EXPECT_TRUE(WaitFor([&] { return controls.GetString(player, kPlayer, "PlaybackStatus") == "Paused"; }, 5s));
    const int streams = p.station.CountOf(kStream);
    Listen(p.sound, 5s);
    const double play = Now();
    controls.Send(player, "Play");
    const double heard = HeardWithin(p.sound, {kTone}, p.sound.Samples(), kPlayWithin);
    EXPECT_GE(heard, 0) << "not heard within " << kPlayWithin.count() << " s of Play; " << Report(p.station);
    EXPECT_GT(p.station.CountOf(kStream), streams) << "the stream was not asked for again";
    Listen(p.sound, 5s);
    EXPECT_EQ(p.station.CountBetween(kStation, play, Now()), 0) << "the station was loaded again";
    std::printf("the page's own pause: heard %.1f s after Play\n", heard);
    EXPECT_EQ(p.Close(), 0);
}

// Closing the window while paused: the program ends, its engine with it, and
// nothing of it is left on the sound server or the station.
TEST(PausedMeansStopped, ClosingWhilePausedLeavesNothing)
{
    Playing p("mp3");
    MediaControls controls;
    std::string player;
    ASSERT_NO_FATAL_FAILURE(HeardWithPlayer(p, kTone, controls, player));
    controls.Send(player, "Pause");
    ASSERT_TRUE(WaitFor([&] { return !p.sound.Playing(kTone); }, 5s)) << "still heard after Pause";
    const pid_t pid = p.box.Proc().Pid();
    EXPECT_EQ(p.Close(), 0);
    EXPECT_TRUE(WaitFor([&] { return !GroupAlive(pid); }, 10s)) << "an engine helper was left";
    EXPECT_TRUE(CorkedStreamsOf(p.sound, pid).empty());
    EXPECT_TRUE(WaitFor([&] {
        const auto streams = p.station.Streams();
        return std::all_of(streams.begin(), streams.end(), [](const auto& S) { return !S["end"].is_null(); });
    }, 10s)) << Report(p.station);
}

}  // namespace
