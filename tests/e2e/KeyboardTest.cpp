// The keyboard: where the focus starts, the one cycle Tab and Shift+Tab
// walk (through the page's own elements too), and buttons pressed by key.
// The focused button is read from the accessibility bus, and must show the
// skin's focus face (blue, with the pointer away from every button); the
// page reports its own focus to the station. Every test runs with keys
// going straight to the program and through an input method.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Accessibility.h"
#include "Harness.h"

using namespace e2e;

namespace {

// Each button's caption, which names it on the accessibility bus, and a
// point above the caption, mid-width, on its face, in client coordinates.
const struct {
    const char* Name;
    const char* Caption;
    int X, Y;
} kButtons[] = {{"BitBtn1", "网址导航", 52, 6},
                {"BitBtn2", "淘宝旗舰店", 156, 6},
                {"BitBtn3", "淘宝商城", 260, 6},
                {"BitBtn4", "提示：软件有更新请立即升级", 416, 6},
                {"BitBtn5", "点此升级", 309, 443}};

// How keys reach the program: straight, or through IBus, which answers
// each key later and sends those it does not use through once more, or
// answers at once.
enum class Keys { Direct, InputMethodLater, InputMethodAtOnce };

// An IBus daemon of the test's own, with no engine: every key goes to it
// and comes back unused.
class InputMethod {
public:
    explicit InputMethod(const std::map<std::string, std::string>& BusEnv)
    {
        auto env = BusEnv;
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            env[v] = dir_.Path();
        daemon_ = std::make_unique<Process>(
            std::vector<std::string>{"ibus-daemon", "--single", "--panel=disable", "--emoji-extension=disable",
                                     "--config=disable", "--cache=none", "--address=" + Address()},
            env, out_.Path());
        if (!WaitFor([&] { return std::filesystem::exists(dir_.Path() + "/ibus") || !daemon_->Running(); }, 20s) ||
            !daemon_->Running())
            throw std::runtime_error("the input method did not start: " + daemon_->Stderr());
    }
    std::map<std::string, std::string> Env(bool Later) const
    {
        return {{"GTK_IM_MODULE", "ibus"},
                {"IBUS_ADDRESS", Address()},
                {"IBUS_ENABLE_SYNC_MODE", Later ? "0" : "1"}};
    }

private:
    std::string Address() const { return "unix:path=" + dir_.Path() + "/ibus"; }
    TempDir dir_;
    TempDir out_;
    std::unique_ptr<Process> daemon_;
};

class Keyboard : public testing::TestWithParam<Keys> {
protected:
    void SetUp() override
    {
        auto env = bus_.Env();
        env["PATH"] = opener_.SearchPath();
        if (GetParam() != Keys::Direct) {
            im_ = std::make_unique<InputMethod>(bus_.Env());
            for (const auto& [k, v] : im_->Env(GetParam() == Keys::InputMethodLater))
                env[k] = v;
        }
        box_ = std::make_unique<MusicBox>(station_.ProxyUrl(), env);
        window_ = screen_.WaitForWindow(box_->Proc().Pid(), kCaption);
        ASSERT_NE(window_, 0u) << box_->Proc().Stderr();
        ASSERT_TRUE(WaitFor([&] { return station_.Painted(); }, 30s));
        client_ = screen_.Client(window_);
        screen_.ParkPointer();
        screen_.Focus(window_);
    }
    void TearDown() override
    {
        screen_.RequestClose(window_);
        EXPECT_EQ(box_->Proc().Wait(15s), 0);
    }

    // The page's reports of the given kind ("focus-", "key-"), in order.
    std::vector<std::string> Reports(const std::string& Kind)
    {
        std::vector<std::string> found;
        for (const auto& r : station_.Requests()) {
            const std::string url = r["url"];
            const auto at = url.find("/dodor/fm/report/" + Kind);
            if (at != std::string::npos)
                found.push_back(url.substr(at + 17, url.find('?', at) - at - 17));
        }
        return found;
    }

    std::string LastReport(const std::string& Kind)
    {
        const auto found = Reports(Kind);
        return found.empty() ? "" : found.back();
    }

    // Presses Space and waits until the page has seen it Count times in all.
    void SpaceReachesThePage(size_t Count)
    {
        if (HasFailure())
            return;
        screen_.Key("space");
        EXPECT_TRUE(WaitFor([&] { return Reports("key-space-").size() == Count; }, 10s))
            << "Space did not reach the page: " << Reports("key-space-").size() << " of " << Count
            << ", focus at " << Focus();
    }

    // The button the accessibility bus says has the focus, "" when none,
    // "several" when more.
    std::string FocusedButton()
    {
        std::string found;
        for (const auto& b : bus_.PushButtons(box_->Proc().Pid()))
            for (const auto& known : kButtons)
                if (b.Focused && b.Name == known.Caption)
                    found = found.empty() ? known.Name : "several";
        return found;
    }

    // The button showing the focus face, "" when none, "several" when more.
    std::string FocusMark()
    {
        const Image shot = screen_.Capture(client_);
        std::string found;
        for (const auto& b : kButtons) {
            const Pixel p = shot.At(b.X, b.Y);
            if (p.B > p.R + 20)
                found = found.empty() ? b.Name : "several";
        }
        return found;
    }

    // Where the focus is: a button's name, or "page:" and the page's report.
    std::string Focus()
    {
        const std::string button = FocusedButton();
        return button.empty() ? "page:" + LastReport("focus-") : button;
    }

    // Presses Tab and waits until the focus is at Expected and the focus
    // face shows on that button, or on none when the page has the focus.
    void Press(const std::vector<const char*>& Modifiers, const std::string& Expected)
    {
        if (HasFailure())
            return;  // the walk is lost after the first wrong step
        screen_.Key("Tab", Modifiers);
        const std::string mark = Expected.starts_with("page:") ? "" : Expected;
        EXPECT_TRUE(WaitFor([&] { return Focus() == Expected && FocusMark() == mark; }, 10s))
            << (Modifiers.empty() ? "Tab" : "Shift+Tab") << " to " << Expected << ", focus at " << Focus()
            << ", focus face on \"" << FocusMark() << "\"";
    }

    AccessibilityBus bus_;
    std::unique_ptr<InputMethod> im_;
    Station station_{"keys"};
    StandInOpener opener_;
    XServer screen_;
    std::unique_ptr<MusicBox> box_;
    XWindow window_ = 0;
    Rect client_;
};

TEST_P(Keyboard, FocusStartsInTheStationViewAndTabWalksOneCycleBothWays)
{
    // Every button is on the accessibility bus, named by its caption.
    std::vector<std::string> names;
    ASSERT_TRUE(WaitFor(
        [&] {
            names.clear();
            for (const auto& b : bus_.PushButtons(box_->Proc().Pid()))
                names.push_back(b.Name);
            std::sort(names.begin(), names.end());
            return names.size() >= 5;
        },
        20s))
        << names.size() << " buttons on the accessibility bus";
    std::vector<std::string> captions;
    for (const auto& b : kButtons)
        captions.push_back(b.Caption);
    std::sort(captions.begin(), captions.end());
    EXPECT_EQ(names, captions);

    // At the start keys reach the page: no button is focused, Space goes in.
    EXPECT_EQ(FocusedButton(), "");
    EXPECT_EQ(FocusMark(), "");
    SpaceReachesThePage(1);

    // Forward: the page's own elements, then the upgrade button over the
    // page, the top row left to right, and back to the station view. A
    // second round walks the page's elements again from its first.
    const char* forward[] = {"page:focus-first", "page:focus-second", "BitBtn5", "BitBtn1", "BitBtn2",
                             "BitBtn3",          "BitBtn4",           "page:focus-page"};
    for (int round = 0; round < 2; ++round) {
        for (const char* to : forward)
            Press({}, to);
        // Back in the view after the page was left, keys reach the page again.
        SpaceReachesThePage(round + 2);
    }
    // Backward: the page's elements from its last, then exactly the reverse
    // of the buttons, BitBtn4 (partly outside the window) included; twice,
    // the second round again from the page's last element.
    const char* backward[] = {"page:focus-second", "page:focus-first", "BitBtn4", "BitBtn3", "BitBtn2",
                              "BitBtn1",           "BitBtn5",          "page:focus-page"};
    for (int round = 0; round < 2; ++round)
        for (const char* to : backward)
            Press({"Shift_L"}, to);
}

// Leaving the page in one direction and coming back in the other walks the
// page's elements from the end it is entered at.
TEST_P(Keyboard, ThePageIsWalkedFromTheEndItIsEnteredAt)
{
    for (const char* to : {"page:focus-first", "page:focus-second", "BitBtn5"})
        Press({}, to);
    for (const char* to : {"page:focus-page", "page:focus-second", "page:focus-first", "BitBtn4"})
        Press({"Shift_L"}, to);
    for (const char* to : {"page:focus-page", "page:focus-first", "page:focus-second", "BitBtn5"})
        Press({}, to);
}

TEST_P(Keyboard, SpaceAndEnterOnAFocusedButtonLaunchOnceEach)
{
    for (const char* to : {"page:focus-first", "page:focus-second", "BitBtn5", "BitBtn1"})
        Press({}, to);
    screen_.Key("space");
    ASSERT_TRUE(WaitFor([&] { return opener_.Launches().size() == 1; }, 10s));
    screen_.Key("Return");
    ASSERT_TRUE(WaitFor([&] { return opener_.Launches().size() == 2; }, 10s));
    // A last Tab shows both keys have been handled, and nothing more launched.
    Press({}, "BitBtn2");
    EXPECT_EQ(opener_.Launches(), (std::vector<std::string>(2, "1|http://hao.rurive.com/")));
}

INSTANTIATE_TEST_SUITE_P(Keys, Keyboard,
                         testing::Values(Keys::Direct, Keys::InputMethodLater, Keys::InputMethodAtOnce),
                         [](const testing::TestParamInfo<Keys>& I) {
                             return I.param == Keys::Direct             ? "Direct"
                                    : I.param == Keys::InputMethodLater ? "InputMethodLater"
                                                                        : "InputMethodAtOnce";
                         });

}  // namespace
