// The web view's recovery when the engine's page process is lost, on the
// dummy backend with a clock the test moves.
#include <gtest/gtest.h>

#include "platform/WebBrowser.h"
#include "ParamName.h"
#include "platform/dummy/Dummy.h"

namespace {

using namespace std::chrono_literals;

const std::u16string kStation = u"http://app.rurive.com/dodor/fm/";

class WebBrowserRecovery : public testing::Test {
protected:
    void SetUp() override
    {
        dummy::Reset();
        view = std::make_unique<TWebBrowser>(nullptr);
        view->SetClock([this] { return now; });
    }
    dummy::WebViewPeer& Peer() { return dynamic_cast<dummy::WebViewPeer&>(view->Peer()); }
    dummy::TimerPeer& Timer() { return dynamic_cast<dummy::TimerPeer&>(view->ReloadTimer()); }
    // The page process dies at the current time; the reload timer, if it
    // was set, then expires.
    void LoseAndWait()
    {
        Peer().LoseProcess();
        Timer().Fire();
    }

    TWebBrowser::Clock::time_point now{};
    std::unique_ptr<TWebBrowser> view;
};

TEST_F(WebBrowserRecovery, ReloadsTheSameAddressAfterTheDelay)
{
    view->Navigate(kStation);
    Peer().LoseProcess();
    // Nothing yet: the reload waits for its timer.
    EXPECT_EQ(Peer().Navigations, std::vector<std::u16string>{kStation});
    ASSERT_TRUE(Timer().Running);
    EXPECT_EQ(Timer().Interval, 2000u);

    Timer().Fire();
    EXPECT_EQ(Peer().Navigations, (std::vector<std::u16string>{kStation, kStation}));
    EXPECT_FALSE(Timer().Running) << "one reload, not one every two seconds";
    Timer().Fire();
    EXPECT_EQ(Peer().Navigations.size(), 2u);
    EXPECT_EQ(dummy::Journal(), (std::vector<std::string>{"Navigate", "TimerStart 2000", "Navigate"}));
}

TEST_F(WebBrowserRecovery, NothingToReloadBeforeTheFirstAcceptedAddress)
{
    Peer().LoseProcess();
    dummy::NavigateFailure = "refused";
    EXPECT_THROW(view->Navigate(kStation), EWebBrowserError);
    dummy::NavigateFailure.clear();
    Peer().LoseProcess();
    EXPECT_FALSE(Timer().Running);
    EXPECT_TRUE(Peer().Navigations.empty());
}

TEST_F(WebBrowserRecovery, ALossWhileAReloadWaitsIsTheSameLoss)
{
    view->Navigate(kStation);
    Peer().LoseProcess();
    Peer().LoseProcess();
    Timer().Fire();
    EXPECT_EQ(Peer().Navigations.size(), 2u);
    EXPECT_EQ(Timer().Starts, 1);
    // It counted once: three more losses are still reloaded.
    for (int i = 0; i < 2; ++i)
        LoseAndWait();
    EXPECT_EQ(Peer().Navigations.size(), 4u);
    EXPECT_FALSE(view->GaveUp());
}

TEST_F(WebBrowserRecovery, ARefusedReloadRaisesNothing)
{
    view->Navigate(kStation);
    Peer().LoseProcess();
    dummy::NavigateFailure = "refused";
    EXPECT_NO_THROW(Timer().Fire());
    EXPECT_FALSE(Timer().Running);
}

// Losses at the given minutes after start, and which of them are reloaded.
struct LossCase {
    friend void PrintTo(const LossCase& C, std::ostream* Out) { *Out << C.What; }
    const char* What;
    std::vector<int> Minutes;
    std::vector<bool> Reloaded;
    bool GaveUp;
};

class ReloadBound : public WebBrowserRecovery, public testing::WithParamInterface<LossCase> {};

TEST_P(ReloadBound, AtMostThreeReloadsInTenMinutesThenNoMore)
{
    const LossCase& c = GetParam();
    view->Navigate(kStation);
    const auto start = now;
    size_t before = Peer().Navigations.size();
    for (size_t i = 0; i < c.Minutes.size(); ++i) {
        now = start + std::chrono::minutes(c.Minutes[i]);
        LoseAndWait();
        const bool reloaded = Peer().Navigations.size() > before;
        before = Peer().Navigations.size();
        EXPECT_EQ(reloaded, c.Reloaded[i]) << "loss " << i + 1 << " at minute " << c.Minutes[i];
    }
    EXPECT_EQ(view->GaveUp(), c.GaveUp);
    for (const auto& url : Peer().Navigations)
        EXPECT_EQ(url, kStation);
}

INSTANTIATE_TEST_SUITE_P(
    Losses, ReloadBound,
    testing::Values(
        LossCase{"OneLoss", {0}, {true}, false},
        LossCase{"ThreeQuickLosses", {0, 0, 0}, {true, true, true}, false},
        LossCase{"FourthWithinTenMinutesGivesUp", {0, 1, 2, 9}, {true, true, true, false}, true},
        LossCase{"GivenUpStaysGivenUp", {0, 0, 0, 0, 60, 600}, {true, true, true, false, false, false}, true},
        LossCase{"SpreadOverTheDayKeepsRecovering", {0, 4, 8, 12, 16, 20, 24, 28},
                 {true, true, true, true, true, true, true, true}, false},
        LossCase{"OldReloadsLeaveTheWindow", {0, 1, 2, 10, 11, 12, 13}, {true, true, true, true, true, true, false},
                 true}),
    CaseName<LossCase>);

}  // namespace
