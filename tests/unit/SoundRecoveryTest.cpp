// The station view bringing lost sound back, on the dummy backend: the page
// script's messages as a page sends them, the system's and the media
// controls' events, and simulated time that the view's clock follows.
#include <gtest/gtest.h>

#include <algorithm>

#include "ParamName.h"
#include "platform/PageScript.h"
#include "platform/WebBrowser.h"
#include "platform/dummy/Dummy.h"

namespace {

using namespace std::chrono_literals;
using Command = backend::WebViewPeer::MediaCommand;

const std::u16string kStation = u"http://app.rurive.com/dodor/fm/";
const std::string kAdvancing = R"({"type":"progress","advancing":true,"paused":false})";
const std::string kStill = R"({"type":"progress","advancing":false,"paused":false})";
const std::string kUserPausedStill = R"({"type":"progress","advancing":false,"paused":true})";

class SoundRecovery : public testing::Test {
protected:
    void SetUp() override
    {
        dummy::Reset();
        view = std::make_unique<TWebBrowser>(nullptr);
        view->SetClock([] { return TWebBrowser::Clock::time_point(std::chrono::milliseconds(dummy::Now())); });
        view->Navigate(kStation);
    }
    dummy::WebViewPeer& Peer() { return dynamic_cast<dummy::WebViewPeer&>(view->Peer()); }
    dummy::SystemWatchPeer& System() { return dynamic_cast<dummy::SystemWatchPeer&>(view->SystemWatch()); }
    TSoundRecovery& Sound() { return view->Sound(); }
    // Loads of the station after the first.
    int Reloads() { return static_cast<int>(Peer().Navigations.size()) - 1; }

    void Send(const std::string& Message) { Peer().PageSends(Message); }
    // Seconds of the page reporting every two seconds, as the page script
    // does while it has media.
    void Report(const std::string& Progress, int Seconds)
    {
        for (int s = 0; s < Seconds; s += 2) {
            Send(Progress);
            dummy::AdvanceTime(2000);
        }
    }
    void Play(int Seconds)
    {
        Send(R"({"type":"ready"})");
        Send(R"({"type":"playing","played":false})");
        Report(kAdvancing, Seconds);
    }
    // Lets time pass in steps of 100 ms until a reload comes; returns the
    // milliseconds it took, or -1 if none came within Limit.
    int UntilReload(int Limit)
    {
        const int before = Reloads();
        for (int t = 0; t <= Limit; t += 100) {
            if (Reloads() > before)
                return t;
            dummy::AdvanceTime(100);
        }
        return -1;
    }
    // The page's player stands still, reporting so every two seconds, until
    // the sound counts as lost; returns the milliseconds that took.
    int UntilLost(int Limit)
    {
        for (int t = 0; t <= Limit; t += 100) {
            if (Sound().Lost())
                return t;
            if (t % 2000 == 0)
                Send(kStill);
            dummy::AdvanceTime(100);
        }
        return -1;
    }
    // The token the view's page script takes commands with.
    std::string Token()
    {
        const std::string script = Sound().PageScript();
        const size_t at = script.find("'rurive:");
        if (at == std::string::npos)
            return "";
        return script.substr(at + 8, script.find(':', at + 8) - at - 8);
    }
    // The command the view gives every frame's page script.
    std::string Commanded(pagescript::Command What) { return pagescript::CommandScript(Token(), What); }
    int Count(const std::string& Script)
    {
        return static_cast<int>(std::count(Peer().Scripts.begin(), Peer().Scripts.end(), Script));
    }
    // The status line script the view ran last, or "" when none.
    std::string LastScript() { return Peer().Scripts.empty() ? "" : Peer().Scripts.back(); }

    std::unique_ptr<TWebBrowser> view;
};

TEST_F(SoundRecovery, PageScriptIsSetAndTheStatusLineSaysWhatIsHappening)
{
    EXPECT_EQ(Peer().PageScript, Sound().PageScript());
    Play(20);
    EXPECT_TRUE(Peer().Scripts.empty()) << "no line while the station plays";
    // The stream stops: after about ten seconds of time standing still the
    // sound counts as lost, and the view says when it tries again.
    const int stalled = UntilLost(15000);
    EXPECT_GE(stalled, 10000);
    EXPECT_LE(stalled, 11100);
    EXPECT_EQ(Reloads(), 0);
    ASSERT_TRUE(Sound().Lost());
    EXPECT_EQ(Sound().StatusLine(), TSoundRecovery::WaitingText(true, 1));
    EXPECT_NE(LastScript().find(TSoundRecovery::WaitingText(true, 1)), std::string::npos);
    EXPECT_NE(UntilReload(1000), -1);
    EXPECT_EQ(Peer().Navigations.back(), kStation);
    EXPECT_EQ(Sound().StatusLine(), TSoundRecovery::TryingText(true));
    // The new page plays: the line goes.
    Play(4);
    EXPECT_FALSE(Sound().Lost());
    EXPECT_EQ(Sound().StatusLine(), "");
    EXPECT_EQ(LastScript(), pagescript::StatusLineScript("", view->VisibleArea()));
    EXPECT_EQ(Reloads(), 1);
}

// The line says the sound was interrupted only once the station was heard;
// a station out of reach from the start is being connected to.
TEST_F(SoundRecovery, TheStatusLineSaysTheSoundWasInterruptedOnlyOnceTheStationWasHeard)
{
    const auto fail = [&] { Peer().FailLoad({backend::LoadError::CannotConnect, 0, "Connection refused"}); };
    const auto retry = [&] { ASSERT_NE(UntilReload(61000), -1); };
    // The player reports standing still until the try counts as failed.
    const auto stillUntilLine = [&] {
        for (int t = 0; t < 15000 && Sound().StatusLine().empty(); t += 100) {
            if (t % 2000 == 0)
                Send(kStill);
            dummy::AdvanceTime(100);
        }
    };
    struct Step {
        const char* What;
        std::function<void()> Do;
        const char* Line;
    };
    const Step steps[] = {
        {"unreachable at start", fail, "还没连上电台，1 秒后再试…"},
        {"first try", retry, "正在连接电台…"},
        {"first try fails", fail, "还没连上电台，2 秒后再试…"},
        {"second try", retry, "正在连接电台…"},
        {"a page whose player never plays",
         [&] {
             Send(R"({"type":"ready"})");
             dummy::AdvanceTime(1000);
         },
         ""},
        {"its player stands still", stillUntilLine, "还没连上电台，4 秒后再试…"},
        {"third try", retry, "正在连接电台…"},
        {"the station plays a minute", [&] { Play(62); }, ""},
        {"its stream ends", [&] { Send(R"({"type":"ended","played":true})"); }, "声音中断了，1 秒后重新连接…"},
        {"the try after the loss", retry, "声音中断了，正在重新连接…"},
        {"that try fails", fail, "声音中断了，2 秒后重新连接…"},
    };
    for (const Step& s : steps) {
        s.Do();
        EXPECT_EQ(Sound().StatusLine(), s.Line) << s.What;
        if (*s.Line) {
            EXPECT_NE(LastScript().find(s.Line), std::string::npos) << s.What << ": not shown";
        }
    }
}

// A media event after the station has played, and whether it loses the sound
// at once.
struct EventCase {
    friend void PrintTo(const EventCase& C, std::ostream* Out) { *Out << C.What; }
    const char* What;
    std::string Message;
    bool Lost;
};

class MediaEvents : public SoundRecovery, public testing::WithParamInterface<EventCase> {};

TEST_P(MediaEvents, LoseTheSoundOnlyFromAnElementThatPlayed)
{
    Play(10);
    Send(GetParam().Message);
    if (GetParam().Lost) {
        const int waited = UntilReload(1500);
        EXPECT_GE(waited, 900);
        EXPECT_LE(waited, 1100);
    } else {
        // The station's element goes on playing beside the one that failed.
        Report(kAdvancing, 300);
        EXPECT_EQ(Reloads(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Events, MediaEvents,
    testing::Values(EventCase{"ErrorAfterPlay", R"({"type":"error","played":true})", true},
                    EventCase{"EndedAfterPlay", R"({"type":"ended","played":true})", true},
                    EventCase{"EmptiedAfterPlay", R"({"type":"emptied","played":true})", true},
                    EventCase{"ErrorOfAnElementThatNeverPlayed", R"({"type":"error","played":false})", false},
                    EventCase{"EndedOfAnElementThatNeverPlayed", R"({"type":"ended","played":false})", false},
                    EventCase{"WaitingThatRecovers", R"({"type":"waiting","played":true})", false},
                    EventCase{"PageSendsGarbage", "error", false},
                    EventCase{"PageSendsAnUnknownType", R"({"type":"explode","played":true})", false},
                    EventCase{"PageSendsAFlagOfTheWrongType", R"({"type":"error","played":"yes"})", false},
                    EventCase{"PageSendsAnOverlongMessage",
                              R"({"type":"error","played":true,"pad":")" + std::string(200, 'x') + "\"}", false}),
    CaseName<EventCase>);

// The waits double from one second, but stay at eight while the station has
// been away less than a minute, so that a station back within a minute is
// tried within eight seconds of its return; after that they go on doubling
// to a minute.
TEST_F(SoundRecovery, WaitsDoubleFromOneSecondToAMinuteAndAMinuteOfSoundStartsThemOver)
{
    Play(10);
    Send(R"({"type":"error","played":true})");
    // Each try lands on the error page.
    std::vector<int> waits;
    for (int i = 0; i < 14; ++i) {
        const int waited = UntilReload(61000);
        ASSERT_NE(waited, -1) << "try " << i + 1;
        waits.push_back((waited + 500) / 1000);
        Peer().FailLoad({backend::LoadError::CannotConnect, 0, "Connection refused"});
    }
    EXPECT_EQ(waits, (std::vector<int>{1, 2, 4, 8, 8, 8, 8, 8, 8, 8, 8, 16, 32, 60}));
    // The station is back; half a minute of sound is not enough to start
    // over, a minute is. Lost again after half a minute, it is away less
    // than a minute again: eight seconds, then sixteen once it has been
    // away a minute.
    UntilReload(61000);
    Play(30);
    EXPECT_FALSE(Sound().Lost());
    Send(R"({"type":"error","played":true})");
    waits.clear();
    for (int i = 0; i < 10; ++i) {
        if (i)
            Peer().FailLoad({backend::LoadError::CannotConnect, 0, "Connection refused"});
        waits.push_back((UntilReload(61000) + 500) / 1000);
    }
    EXPECT_EQ(waits, (std::vector<int>{8, 8, 8, 8, 8, 8, 8, 8, 8, 16}));
    Play(62);
    Send(R"({"type":"error","played":true})");
    EXPECT_EQ((UntilReload(61000) + 500) / 1000, 1);
}

TEST_F(SoundRecovery, ATryThatBringsNoSoundCountsAsTheNextLoss)
{
    Play(10);
    Send(R"({"type":"error","played":true})");
    ASSERT_NE(UntilReload(1500), -1);
    // The station does not answer at all (connections accepted, nothing
    // sent): after ten seconds the next wait, two seconds, starts.
    const int waited = UntilReload(15000);
    EXPECT_GE(waited, 11000);
    EXPECT_LE(waited, 13000);
    // The page comes, its player waits for data that never comes.
    Send(R"({"type":"ready"})");
    Report(kStill, 10);
    EXPECT_NE(UntilReload(5000), -1) << "four seconds after the second empty try";
}

TEST_F(SoundRecovery, APageThatPlaysNothingIsNeverReloaded)
{
    // The page (synthesised sound, or none) has no media element: its
    // script only says it is there.
    Send(R"({"type":"ready"})");
    Peer().Sounds(true);
    dummy::AdvanceTime(600000);
    // The silence page: its element plays silence, its time advances.
    Play(600);
    EXPECT_EQ(Reloads(), 0);
    // A try after a failed load that finds a page without media is the last.
    Peer().FailLoad({backend::LoadError::HttpStatus, 503, "Service Unavailable"});
    ASSERT_NE(UntilReload(1500), -1);
    Send(R"({"type":"ready"})");
    EXPECT_EQ(UntilReload(600000), -1);
    EXPECT_FALSE(Sound().Lost());
    EXPECT_EQ(Sound().StatusLine(), "");
}

TEST_F(SoundRecovery, TheUsersPauseInThePageHoldsAndTheirPlayReloadsIfTheSoundWasLostMeanwhile)
{
    Play(10);
    Send(R"({"type":"pause","played":true,"user":true})");
    Report(kUserPausedStill, 120);
    Send(R"({"type":"error","played":true})");
    Report(kUserPausedStill, 120);
    EXPECT_EQ(Reloads(), 0);
    EXPECT_EQ(Sound().StatusLine(), "");
    // The user presses play in the page.
    Send(R"({"type":"play","played":true})");
    EXPECT_EQ(Reloads(), 1) << "at once";
}

TEST_F(SoundRecovery, APauseNotTheUsersIsAStall)
{
    Play(10);
    Send(R"({"type":"pause","played":true,"user":false})");
    Report(kUserPausedStill, 12);
    EXPECT_EQ(Reloads(), 1);
}

TEST_F(SoundRecovery, MediaControlsPauseSilencesThroughABlipAndPlayBringsTheStationBack)
{
    Play(10);
    Peer().Command(Command::Pause);
    EXPECT_TRUE(Peer().Paused);
    EXPECT_TRUE(Sound().Paused());
    // The station goes away and comes back while the user holds the pause:
    // two minutes, and nothing is tried.
    Report(kStill, 20);
    Send(R"({"type":"error","played":true})");
    Report(kStill, 100);
    System().NetworkUp();
    EXPECT_EQ(Reloads(), 0);
    EXPECT_EQ(Sound().StatusLine(), "");
    Peer().Command(Command::Play);
    EXPECT_FALSE(Peer().Paused);
    EXPECT_EQ(Reloads(), 1) << "Play after a loss loads the station at once";
    Play(10);
    EXPECT_FALSE(Sound().Lost());
}

TEST_F(SoundRecovery, AStallWhileTheMediaControlsHoldThePauseIsTakenUpByPlay)
{
    Play(10);
    Peer().Command(Command::Pause);
    // The muted player stands still for a minute: nothing is tried, and
    // nothing keeps time once the loss is noted.
    Report(kStill, 60);
    EXPECT_EQ(Reloads(), 0);
    EXPECT_FALSE(dynamic_cast<dummy::TimerPeer&>(Sound().Timer()).Running);
    Peer().Command(Command::Play);
    EXPECT_EQ(Reloads(), 1) << "at once";
}

TEST_F(SoundRecovery, MediaCommandsPauseAndResume)
{
    const struct {
        Command What;
        bool Paused;
    } steps[] = {{Command::PlayPause, true}, {Command::PlayPause, false}, {Command::Stop, true},
                 {Command::Play, false},     {Command::Pause, true},      {Command::Pause, true},
                 {Command::Play, false},     {Command::Play, false}};
    Play(10);
    for (const auto& step : steps) {
        Peer().Command(step.What);
        EXPECT_EQ(Peer().Paused, step.Paused) << "after command " << static_cast<int>(step.What);
        Report(kAdvancing, 2);
    }
    EXPECT_EQ(Reloads(), 0) << "the station never went";
    // Play after a pause made in the page plays the page's media again.
    Send(R"({"type":"pause","played":true,"user":true})");
    EXPECT_TRUE(Peer().Paused) << "the page's pause shows as a pause";
    Peer().Command(Command::PlayPause);
    EXPECT_EQ(LastScript(), Commanded(pagescript::Command::Play));
    EXPECT_FALSE(Sound().Paused());
    EXPECT_FALSE(Peer().Paused);
}

TEST_F(SoundRecovery, EachViewHasACommandTokenOfItsOwn)
{
    const std::string token = Token();
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    TWebBrowser other(nullptr);
    EXPECT_NE(other.Sound().PageScript(), Sound().PageScript());
}

// Paused means stopped: the media controls' pause has every frame's page
// script stop its players (a frame that comes meanwhile too), and nothing
// of the recovery runs while it holds; Play has them start again.
TEST_F(SoundRecovery, MediaControlsPauseStopsThePagesPlayersAndPlayStartsThemAgain)
{
    using pagescript::Command;
    Play(10);
    const size_t before = Peer().Scripts.size();
    Peer().Command(::Command::Pause);
    EXPECT_EQ(Count(Commanded(Command::Pause)), 1);
    EXPECT_TRUE(Peer().Paused);
    Peer().Command(::Command::Stop);
    Peer().Command(::Command::Pause);
    EXPECT_EQ(Count(Commanded(Command::Pause)), 1) << "one pause, told once";
    // A frame's new document: its players are paused as it comes.
    Send(R"({"type":"ready"})");
    EXPECT_EQ(Count(Commanded(Command::Pause)), 2);
    // The page plays by itself meanwhile (the page script holds it): still
    // the program's pause.
    Send(R"({"type":"play","played":true})");
    EXPECT_TRUE(Sound().Paused());
    EXPECT_TRUE(Peer().Paused);
    // Paused players report nothing; an hour passes with no tick.
    dummy::AdvanceTime(3600 * 1000);
    EXPECT_EQ(Reloads(), 0);
    EXPECT_EQ(Peer().Scripts.size(), before + 2) << "nothing else ran while paused: " << LastScript();
    Peer().Command(::Command::Play);
    EXPECT_EQ(LastScript(), Commanded(Command::Play));
    EXPECT_FALSE(Peer().Paused);
    EXPECT_EQ(Reloads(), 0) << "the players start their sources again themselves";
    Play(4);
    EXPECT_FALSE(Sound().Lost());
}

// The user's play in the page's own player ends the program's pause there
// and everywhere.
TEST_F(SoundRecovery, TheUsersPlayInThePageEndsTheProgramsPause)
{
    Play(10);
    Peer().Command(Command::Pause);
    Send(R"({"type":"play","played":true,"user":true})");
    EXPECT_FALSE(Sound().Paused());
    EXPECT_FALSE(Peer().Paused);
    EXPECT_EQ(LastScript(), Commanded(pagescript::Command::Play));
    // Then the media controls' PlayPause pauses again.
    Peer().Command(Command::PlayPause);
    EXPECT_TRUE(Peer().Paused);
}

// A player whose source the page made itself (Media Source Extensions)
// cannot start again from the live point: its page says so after Play, and
// the station is loaded again, once. Said at any other time, it is nothing.
TEST_F(SoundRecovery, APlayerStuckAfterPlayHasTheStationLoadedAgainOnce)
{
    const std::string stuck = R"({"type":"stuck"})";
    Play(10);
    Send(stuck);
    EXPECT_EQ(Reloads(), 0) << "no Play came";
    Peer().Command(Command::Pause);
    Send(stuck);
    EXPECT_EQ(Reloads(), 0) << "paused";
    Peer().Command(Command::Play);
    Send(stuck);
    Send(stuck);
    EXPECT_EQ(Reloads(), 1);
    EXPECT_EQ(Sound().StatusLine(), "") << "no loss to tell of";
    Play(4);
    Peer().Command(Command::Pause);
    Peer().Command(Command::Play);
    dummy::AdvanceTime(TSoundRecovery::kStallLimit.count() * 1000 + 1000);
    Send(stuck);
    EXPECT_EQ(Reloads(), 1) << "long after Play";
}

TEST_F(SoundRecovery, TheNetworkComingBackOrAWakeTriesAtOnce)
{
    // The station is down at start: the error page shows.
    Peer().FailLoad({backend::LoadError::CannotConnect, 0, "Network is unreachable"});
    ASSERT_NE(UntilReload(1500), -1);
    Peer().FailLoad({backend::LoadError::CannotConnect, 0, "Network is unreachable"});
    // Waiting two seconds; the network comes up after one.
    dummy::AdvanceTime(1000);
    System().NetworkUp();
    EXPECT_EQ(Reloads(), 2);
    // A burst of changes is one try.
    System().NetworkUp();
    System().Resumed();
    EXPECT_EQ(Reloads(), 2);
    Play(10);
    // While the station plays, the system's news changes nothing.
    System().Resumed();
    System().NetworkUp();
    Report(kAdvancing, 4);
    EXPECT_EQ(Reloads(), 2);
    // A wake after the stream died: tried at once, not after the wait.
    ASSERT_NE(UntilLost(12000), -1);
    dummy::AdvanceTime(200);
    System().Resumed();
    EXPECT_EQ(Reloads(), 3);
}

// The schedule's own try, made while the machine was going to sleep and
// failed at once, does not count against the wake: the wake tries at once.
TEST_F(SoundRecovery, AWakeJustAfterAFailedTryTriesAtOnce)
{
    Peer().FailLoad({backend::LoadError::CannotConnect, 0, "Connection refused"});
    ASSERT_NE(UntilReload(1500), -1);
    Peer().FailLoad({backend::LoadError::CannotConnect, 0, "Connection refused"});
    dummy::AdvanceTime(200);
    System().Resumed();
    EXPECT_EQ(Reloads(), 2) << "the wake waited for the schedule";
}

TEST_F(SoundRecovery, TheErrorPagesOwnButtonFailingKeepsTheSchedule)
{
    Peer().FailLoad({backend::LoadError::HttpStatus, 503, "Service Unavailable"});
    ASSERT_NE(UntilReload(1500), -1);
    Peer().FailLoad({backend::LoadError::HttpStatus, 503, "Service Unavailable"});
    // Two seconds to wait; the user presses 重试 at once and it fails again.
    dummy::AdvanceTime(500);
    Peer().FailLoad({backend::LoadError::HttpStatus, 503, "Service Unavailable"});
    const int waited = UntilReload(5000);
    EXPECT_GE(waited, 1400);
    EXPECT_LE(waited, 1600);
}

TEST_F(SoundRecovery, TheEnginesLossIsTheCrashRecoverysAlone)
{
    Play(10);
    // The page process is gone; what the page still says until the reload
    // does not count, and the reload is one.
    Peer().LoseProcess();
    Send(R"({"type":"error","played":true})");
    Report(kStill, 12);
    EXPECT_EQ(Reloads(), 1);
    Play(10);
    Report(kAdvancing, 120);
    EXPECT_EQ(Reloads(), 1);
    // Lost sound waiting for its try when the engine goes: the crash
    // recovery's reload is that try.
    Send(R"({"type":"error","played":true})");
    Peer().LoseProcess();
    dynamic_cast<dummy::TimerPeer&>(view->ReloadTimer()).Fire();
    EXPECT_EQ(Reloads(), 2);
    Play(10);
    Report(kAdvancing, 120);
    EXPECT_EQ(Reloads(), 2);
}

TEST_F(SoundRecovery, AnEngineTooOldIsNoLoss)
{
    Peer().FailLoad({backend::LoadError::EngineTooOld, 0, "Internet Explorer 8"});
    EXPECT_EQ(UntilReload(120000), -1);
}

TEST_F(SoundRecovery, ClosingTheWindowDuringAWaitLeavesNothing)
{
    Play(10);
    Send(R"({"type":"error","played":true})");
    auto& timer = dynamic_cast<dummy::TimerPeer&>(Sound().Timer());
    ASSERT_TRUE(timer.Running);
    const size_t before = dummy::Journal().size();
    view.reset();
    dummy::AdvanceTime(120000);
    EXPECT_EQ(dummy::Journal().size(), before) << "nothing loaded or started after the view went";
}

// What the page script's channel carries, parsed.
TEST(PageScriptMessages, OnlyTheScriptsOwnMessagesParse)
{
    using M = pagescript::Message;
    const struct {
        std::string Text;
        bool Parses = false;
        M::Kind What = M::Ready;
        bool Played = false, User = false, Advancing = false, Paused = false;
    } cases[] = {
        {R"({"type":"ready"})", true, M::Ready, false, false, false, false},
        {R"({"type":"playing","played":true})", true, M::Playing, true, false, false, false},
        {R"({"type":"pause","played":false,"user":true})", true, M::Pause, false, true, false, false},
        {R"({"type":"progress","advancing":true,"paused":false})", true, M::Progress, false, false, true, false},
        {R"({"type":"progress","advancing":false,"paused":true})", true, M::Progress, false, false, false, true},
        {R"({"type":"play","played":true,"user":true})", true, M::Play, true, true, false, false},
        {R"({"type":"play","played":true})", true, M::Play, true, false, false, false},
        {R"({"type":"stuck"})", true, M::Stuck, false, false, false, false},
        {R"({"type":"play","played":true,"user":"yes"})", false},
        {R"({"type":"pause","played":true})", false},
        {R"({"type":"progress","advancing":1,"paused":false})", false},
        {R"({"type":"stalled"})", false},
        {R"(["type","ready"])", false},
        {R"({"type":7})", false},
        {"", false},
        {std::string("{\"type\":\"ready\"}\0", 17), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const std::optional<M> m = pagescript::Parse(c.Text);
        ASSERT_EQ(m.has_value(), c.Parses);
        if (!m)
            continue;
        EXPECT_EQ(m->What, c.What);
        EXPECT_EQ(m->Played, c.Played);
        EXPECT_EQ(m->User, c.User);
        EXPECT_EQ(m->Advancing, c.Advancing);
        EXPECT_EQ(m->Paused, c.Paused);
    }
}

}  // namespace
