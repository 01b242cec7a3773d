// Playing for hours: the web engine's processes do not keep the endless
// stream. The station sends it several times faster than it plays, so that
// minutes show what hours of play at its own pace would.
#include <gtest/gtest.h>

#include "Harness.h"

using namespace e2e;

namespace {

constexpr int kPace = 6;              // times faster than it plays
constexpr double kMediaSeconds = 10;  // of each encoded file (tools/station_fixture.py)
constexpr auto kWarmUp = 15s, kWindow = 120s;
constexpr long kNetworkGrowthKiB = 2048;
constexpr long kWebMarginKiB = 8192;

struct Stream {
    const char* Page;
    const char* File;  // what the fixture repeats, in STATION_MEDIA
    double Tone;       // Hz
    friend void PrintTo(const Stream& S, std::ostream* Out) { *Out << S.Page; }
};

class EndlessStream : public testing::TestWithParam<Stream> {};

// The network process forwards the stream and keeps none of it: its
// anonymous memory stays where it was. The web process plays it as it comes,
// and what comes ahead of playback waits there: WebKit holds a download back
// only when it knows the resource's length. So it may grow by that much and
// no more.
TEST_P(EndlessStream, EngineProcessesDoNotKeepWhatPlayed)
{
    const Stream s = GetParam();
    Playing p(s.Page, {"--pace", std::to_string(kPace)});
    ASSERT_NE(p.window, 0u) << p.box.Proc().Stderr();
    ASSERT_TRUE(p.sound.WaitForTone(s.Tone, 40s)) << testing::PrintToString(p.station.PlayerEvents());
    const pid_t network = p.Helper("WebKitNetworkProcess"), web = p.Helper("WebKitWebProcess");
    ASSERT_NE(network, 0);
    ASSERT_NE(web, 0);

    // Time as the recording counts it: what has been played.
    auto playFor = [&](std::chrono::seconds Span) {
        const size_t until = p.sound.Recorded().size() + static_cast<size_t>(Span.count()) * SoundServer::kRate;
        return WaitFor([&] { return p.sound.Recorded().size() >= until; }, Span * 2);
    };
    ASSERT_TRUE(playFor(kWarmUp));
    const long network0 = StatusKiB(network, "RssAnon"), web0 = StatusKiB(web, "RssAnon");
    ASSERT_TRUE(playFor(kWindow));
    const long network1 = StatusKiB(network, "RssAnon"), web1 = StatusKiB(web, "RssAnon");
    EXPECT_TRUE(p.sound.Playing(s.Tone)) << testing::PrintToString(p.station.PlayerEvents());

    const double bytesPerSecond = ReadFile(std::string(STATION_MEDIA) + "/" + s.File).size() / kMediaSeconds;
    const long aheadKiB = static_cast<long>((kPace - 1) * bytesPerSecond * kWindow.count() / 1024);
    RecordProperty("network_growth_kib", std::to_string(network1 - network0));
    RecordProperty("web_growth_kib", std::to_string(web1 - web0));
    RecordProperty("sent_ahead_kib", std::to_string(aheadKiB));
    EXPECT_LT(network1 - network0, kNetworkGrowthKiB)
        << "the network process went from " << network0 << " to " << network1 << " KiB while the station sent "
        << static_cast<long>(kPace * bytesPerSecond * kWindow.count() / 1024) << " KiB";
    EXPECT_LT(web1 - web0, aheadKiB + kWebMarginKiB)
        << "the web process went from " << web0 << " to " << web1 << " KiB; " << aheadKiB << " KiB came ahead";
    EXPECT_EQ(p.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, EndlessStream,
                         testing::Values(Stream{"mp3", "tone.mp3", 660}, Stream{"aac", "tone.aac", 1100}),
                         [](const auto& Info) { return std::string(Info.param.Page); });

}  // namespace
