// The parents' entries of the window's own menu: found by a right click on
// the caption and by Alt+Space, walked by keyboard and read as a screen
// reader reads them; the volume ceiling heard in the sound server's
// recording whatever the page does, and kept across restarts.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Accessibility.h"
#include "Harness.h"

using namespace e2e;

namespace {

using Entry = AccessibilityBus::MenuEntry;
constexpr size_t kPiece = SoundServer::kRate / 100;  // 10 ms
constexpr auto kFirstSound = 40s;

std::string Names(const std::vector<Entry>& Entries)
{
    std::string out;
    for (const Entry& e : Entries)
        out += e.Name + (e.Checked ? "*" : "") + (e.Enabled ? "" : "-") + (e.Selected ? "<" : "") + "|";
    return out;
}

// The entries of the open menus, once they are there and the same twice in
// a row (the accessible tree follows the screen a little later).
std::vector<Entry> Settled(const AccessibilityBus& Bus, pid_t Pid, const std::function<bool(const std::vector<Entry>&)>& Ready)
{
    std::vector<Entry> last, now;
    WaitFor(
        [&] {
            now = Bus.ShownMenuEntries(Pid);
            const bool same = now == last && Ready(now);
            last = now;
            return same;
        },
        10s);
    return now;
}

// The entries among Entries named in Names, in their order.
std::vector<Entry> Among(const std::vector<Entry>& Entries, const std::vector<std::string>& Names)
{
    std::vector<Entry> found;
    for (const Entry& e : Entries)
        if (std::find(Names.begin(), Names.end(), e.Name) != Names.end())
            found.push_back(e);
    return found;
}
const std::vector<std::string> kSleepEntries = {"关闭定时(O)", "15 分钟(1)", "30 分钟(3)", "45 分钟(4)", "60 分钟(6)",
                                                "90 分钟(9)"};
const std::vector<std::string> kCeilingEntries = {"不限(U)", "80%(8)", "60%(6)", "40%(4)"};

bool Has(const std::vector<Entry>& Entries, const std::string& Name)
{
    return std::any_of(Entries.begin(), Entries.end(), [&](const Entry& e) { return e.Name == Name; });
}

const Entry* Find(const std::vector<Entry>& Entries, const std::string& Prefix)
{
    for (const Entry& e : Entries)
        if (e.Name.rfind(Prefix, 0) == 0)
            return &e;
    return nullptr;
}

// Whether Menu shows an entry in the skin's highlight colour (at least a bar
// of 80 by 16 pixels of it) with dark text on it: dark pixels next to it.
bool HighlightedEntryIsLegible(const Image& Menu)
{
    const Pixel highlight{133, 174, 194};
    int bar = 0, text = 0;
    for (int y = 1; y + 1 < Menu.Height(); ++y)
        for (int x = 1; x + 1 < Menu.Width(); ++x) {
            const Pixel p = Menu.At(x, y);
            bar += p == highlight;
            text += p.R + p.G + p.B < 3 * 90 && (Menu.At(x - 1, y) == highlight || Menu.At(x + 1, y) == highlight ||
                                                  Menu.At(x, y - 1) == highlight || Menu.At(x, y + 1) == highlight);
        }
    return bar >= 80 * 16 && text >= 20;
}

class SystemMenu : public testing::Test {
protected:
    void SetUp() override
    {
        auto env = bus_.Env();
        env["XDG_CONFIG_HOME"] = config_.Path();
        box_ = std::make_unique<MusicBox>(station_.ProxyUrl(), env);
        window_ = screen_.WaitForWindow(box_->Proc().Pid(), kCaption);
        ASSERT_NE(window_, 0u) << box_->Proc().Stderr();
        outer_ = screen_.Geometry(window_);
        screen_.SettledCapture(screen_.Client(window_));
    }
    pid_t Pid() { return box_->Proc().Pid(); }
    bool MenuOpen() { return screen_.WindowsOf(Pid()).size() > 1; }
    // A picture of the window and the menus beside it, for a person.
    Image Picture(const std::string& Name)
    {
        const Rect area{outer_.X, outer_.Y, std::min(outer_.Width + 420, 1280 - outer_.X),
                        std::min(outer_.Height, 1024 - outer_.Y)};
        Image picture = screen_.SettledCapture(area);
        picture.SavePpm(OutputPath(Name));
        return picture;
    }

    AccessibilityBus bus_;
    TempDir config_;
    Station station_{"coords"};
    std::unique_ptr<MusicBox> box_;
    XServer screen_;
    XWindow window_ = 0;
    Rect outer_;
};

TEST_F(SystemMenu, TheProgramsEntriesOpenByRightClickAndAltSpaceAreNamedAndWalkedByKeyboard)
{
    const std::string top = "还原(R)|移动(M)|大小(S)|最小化(N)|最大化(X)|关闭(C)|睡眠定时(T)|音量上限(V)|";
    screen_.Click(outer_.X + 300, outer_.Y + 15, 3);
    ASSERT_TRUE(WaitFor([&] { return MenuOpen(); }, 5s)) << "a right click on the title bar opened no menu";
    std::vector<Entry> shown = Settled(bus_, Pid(), [](auto& E) { return E.size() >= 8; });
    std::string names;
    for (const Entry& e : shown)
        names += e.Name.substr(0, e.Name.find('\t')) + "|";
    EXPECT_EQ(names, top) << Names(shown);
    for (const Entry& e : shown) {
        const bool greyed = e.Name == "还原(R)" || e.Name == "大小(S)" || e.Name == "最大化(X)";
        EXPECT_EQ(e.Enabled, !greyed) << e.Name;
    }
    ASSERT_GE(shown.size(), 8u);
    EXPECT_EQ(shown[6].Kind, Entry::Submenu);
    EXPECT_EQ(shown[7].Kind, Entry::Submenu);
    Picture("system-menu-gtk.ppm");
    screen_.Key("Escape");
    ASSERT_TRUE(WaitFor([&] { return !MenuOpen(); }, 5s));

    // By keyboard alone: Alt+Space, down to the sleep timer, into it.
    screen_.Focus(window_);
    screen_.Key("space", {"Alt_L"});
    ASSERT_TRUE(WaitFor([&] { return MenuOpen(); }, 5s)) << "Alt+Space opened no menu";
    std::vector<std::string> walked;
    for (int i = 0; i < 8; ++i) {
        screen_.Key("Down");
        shown = Settled(bus_, Pid(), [](auto& E) {
            return std::any_of(E.begin(), E.end(), [](const Entry& e) { return e.Selected; });
        });
        for (const Entry& e : shown)
            if (e.Selected)
                walked.push_back(e.Name.substr(0, e.Name.find('\t')));
        if (!walked.empty() && walked.back() == "睡眠定时(T)")
            break;
    }
    ASSERT_FALSE(walked.empty());
    EXPECT_EQ(walked.back(), "睡眠定时(T)") << testing::PrintToString(walked);
    // Greyed entries are passed over.
    for (const std::string& w : walked)
        EXPECT_TRUE(w != "还原(R)" && w != "大小(S)" && w != "最大化(X)") << w;
    screen_.Key("Right");
    shown = Settled(bus_, Pid(), [](auto& E) { return Has(E, "90 分钟(9)"); });
    std::vector<Entry> sleep = Among(shown, kSleepEntries);
    EXPECT_EQ(Names(sleep), "关闭定时(O)*<|15 分钟(1)|30 分钟(3)|45 分钟(4)|60 分钟(6)|90 分钟(9)|") << Names(shown);
    for (const Entry& e : sleep)
        EXPECT_EQ(e.Kind, Entry::Radio) << e.Name;
    // Down, and Enter on the entry the keyboard is on starts the timer,
    // whose time left the menu shows when it opens again.
    screen_.Key("Down");
    shown = Settled(bus_, Pid(), [](auto& E) {
        const Entry* e = Find(E, "15 分钟(1)");
        return e && e->Selected;
    });
    // The entry the keyboard is on stands out in the skin's highlight,
    // its text dark on it.
    const Image sleepMenu = Picture("system-menu-gtk-sleep.ppm");
    EXPECT_TRUE(HighlightedEntryIsLegible(sleepMenu)) << "see " << OutputPath("system-menu-gtk-sleep.ppm");
    screen_.Key("Return");
    ASSERT_TRUE(WaitFor([&] { return !MenuOpen(); }, 5s));
    screen_.Key("space", {"Alt_L"});
    shown = Settled(bus_, Pid(), [](auto& E) { return Find(E, "睡眠定时") != nullptr; });
    const Entry* timer = Find(shown, "睡眠定时");
    ASSERT_TRUE(timer);
    int minutes = -1, seconds = -1;
    EXPECT_EQ(std::sscanf(timer->Name.c_str(), "睡眠定时(T)：还剩 %d:%d", &minutes, &seconds), 2) << timer->Name;
    EXPECT_TRUE(minutes == 14 || (minutes == 15 && seconds == 0)) << timer->Name;
    // By its mnemonics: the sleep timer, then 15 minutes again, cancels.
    screen_.Key("t");
    shown = Settled(bus_, Pid(), [](auto& E) { return Has(E, "90 分钟(9)"); });
    EXPECT_TRUE(Find(shown, "15 分钟(1)") && Find(shown, "15 分钟(1)")->Checked) << Names(shown);
    Picture("system-menu-gtk-running.ppm");
    screen_.Key("1");
    ASSERT_TRUE(WaitFor([&] { return !MenuOpen(); }, 5s));
    screen_.Key("space", {"Alt_L"});
    shown = Settled(bus_, Pid(), [](auto& E) { return Find(E, "睡眠定时") != nullptr; });
    ASSERT_TRUE(Find(shown, "睡眠定时"));
    EXPECT_EQ(Find(shown, "睡眠定时")->Name, "睡眠定时(T)") << "choosing it again did not cancel" << box_->Proc().Stderr();

    // The ceiling's entries, and the choice marked the next time.
    screen_.Key("v");
    shown = Settled(bus_, Pid(), [](auto& E) { return Has(E, "40%(4)"); });
    EXPECT_EQ(Names(Among(shown, kCeilingEntries)), "不限(U)*<|80%(8)|60%(6)|40%(4)|") << Names(shown);
    Picture("system-menu-gtk-ceiling.ppm");
    screen_.Key("6");
    ASSERT_TRUE(WaitFor([&] { return !MenuOpen(); }, 5s));
    screen_.Key("space", {"Alt_L"});
    ASSERT_TRUE(WaitFor([&] { return MenuOpen(); }, 5s));
    screen_.Key("v");
    shown = Settled(bus_, Pid(), [](auto& E) { return Has(E, "40%(4)"); });
    EXPECT_TRUE(Find(shown, "60%(6)") && Find(shown, "60%(6)")->Checked) << Names(shown);
    screen_.Key("Escape");
    screen_.Key("Escape");
    ASSERT_TRUE(WaitFor([&] { return !MenuOpen(); }, 5s));
    EXPECT_NE(ReadFile(config_.Path() + "/rurive-musicbox/settings.json").find("\"volumeCeiling\": 60"),
              std::string::npos);
    screen_.RequestClose(window_);
    EXPECT_EQ(box_->Proc().Wait(15s), 0);
}

// ---- The ceiling, heard ------------------------------------------------------

// Chooses the ceiling Mnemonic ('U', '8', '6', '4') in the window's menu,
// by keyboard.
void ChooseCeiling(XServer& Screen, XWindow Window, pid_t Pid, const char* Mnemonic)
{
    Screen.Focus(Window);
    Screen.Key("space", {"Alt_L"});
    ASSERT_TRUE(WaitFor([&] { return Screen.WindowsOf(Pid).size() > 1; }, 5s));
    Screen.Key("v");
    // The submenu is a window of its own.
    ASSERT_TRUE(WaitFor([&] { return Screen.WindowsOf(Pid).size() > 2; }, 5s));
    Screen.Key(Mnemonic);
    ASSERT_TRUE(WaitFor([&] { return Screen.WindowsOf(Pid).size() == 1; }, 5s));
}

// The level of the tone over the next Seconds, once a second has passed for
// a change to settle: the median of its 10 ms pieces' root mean square, so
// that the page's moments at full volume (counted apart) do not move it.
double SettledLevel(const SoundServer& Sound, int Seconds = 2)
{
    const size_t from = Sound.Recorded().size() + SoundServer::kRate;
    const size_t length = static_cast<size_t>(Seconds) * SoundServer::kRate;
    WaitFor([&] { return Sound.Recorded().size() >= from + length; }, 20s);
    const std::vector<short> all = Sound.Recorded();
    if (all.size() < from + length)
        return -1;
    std::vector<double> pieces;
    for (size_t at = from; at + kPiece <= from + length; at += kPiece)
        pieces.push_back(Rms(all.data() + at, kPiece));
    std::nth_element(pieces.begin(), pieces.begin() + static_cast<long>(pieces.size() / 2), pieces.end());
    return pieces[pieces.size() / 2];
}

// Within this much of the ceiling, relative: the MP3 stream's own level
// varies by far less.
constexpr double kTolerance = 0.05;

TEST(Ceiling, HoldsTheRecordedLevelAtItsShareOfFullWhateverThePageDoesAndAcrossRestarts)
{
    TempDir config;
    const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", config.Path()}};
    auto p = std::make_unique<Playing>("mp3-loud", std::vector<std::string>{}, env);
    ASSERT_NE(p->window, 0u) << p->box.Proc().Stderr();
    ASSERT_TRUE(p->sound.WaitForTone(660, kFirstSound)) << testing::PrintToString(p->station.PlayerEvents());
    const pid_t pid = p->box.Proc().Pid();

    const double full = SettledLevel(p->sound);
    ASSERT_GT(full, 0.05);
    std::printf("[ level ] none: %.4f of full scale\n", full);
    struct Step {
        const char* Mnemonic;
        double Share;
    };
    for (const Step& s : {Step{"8", 0.8}, Step{"6", 0.6}, Step{"4", 0.4}}) {
        ChooseCeiling(p->screen, p->window, pid, s.Mnemonic);
        const double level = SettledLevel(p->sound);
        std::printf("[ level ] %.0f %%: %.4f, %.3f of none\n", s.Share * 100, level, level / full);
        EXPECT_NEAR(level / full, s.Share, s.Share * kTolerance) << s.Share;
    }
    // The page turns its player to full twice a second: the sound goes
    // over the ceiling only until the sound server has told the program
    // and been told back (here 10 to 30 ms each time); at most four 10 ms
    // pieces each time, for a machine under load.
    {
        const std::vector<short> all = p->sound.Recorded();
        const size_t seconds = 3;
        ASSERT_GE(all.size(), seconds * SoundServer::kRate);
        int loud = 0;
        double sum = 0;
        const size_t from = all.size() - seconds * SoundServer::kRate;
        for (size_t at = from; at + kPiece <= all.size(); at += kPiece)
            loud += Rms(all.data() + at, kPiece) > full * 0.4 * 1.25;
        for (size_t at = from; at < all.size(); ++at)
            sum += double(all[at]) * all[at];
        std::printf("[ level ] 40 %%: %d of %zu pieces of 10 ms over the ceiling; over all %zu s %.3f of none\n",
                    loud, seconds * 100, seconds, std::sqrt(sum / double(all.size() - from)) / 32768.0 / full);
        EXPECT_LE(loud, static_cast<int>(2 * 4 * seconds));
    }

    // A reload with a new stream: the engine's page process ends and the
    // page is loaded again; its player starts at full volume.
    const pid_t page = p->Helper("WebKitWebProces");
    ASSERT_GT(page, 0);
    const int loads = p->station.CountOf("http://app.rurive.com/dodor/fm/");
    kill(page, SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return p->station.CountOf("http://app.rurive.com/dodor/fm/") > loads; }, 30s));
    ASSERT_TRUE(p->sound.WaitForTone(660, kFirstSound));
    double level = SettledLevel(p->sound);
    std::printf("[ level ] 40 %% after a reload: %.3f of none\n", level / full);
    EXPECT_NEAR(level / full, 0.4, 0.4 * kTolerance);
    EXPECT_EQ(p->Close(), 0);

    // Kept: the next start plays at the ceiling from its first sound.
    const std::string path = config.Path() + "/rurive-musicbox/settings.json";
    EXPECT_NE(ReadFile(path).find("\"volumeCeiling\": 40"), std::string::npos) << ReadFile(path);
    p = std::make_unique<Playing>("mp3-loud", std::vector<std::string>{}, env);
    ASSERT_NE(p->window, 0u) << p->box.Proc().Stderr();
    ASSERT_TRUE(p->sound.WaitForTone(660, kFirstSound));
    level = SettledLevel(p->sound);
    std::printf("[ level ] 40 %% after a restart: %.3f of none\n", level / full);
    EXPECT_NEAR(level / full, 0.4, 0.4 * kTolerance);
    EXPECT_EQ(p->Close(), 0);

    // A corrupt file: the defaults, no box, and the file left as it was.
    const std::string corrupt = "{\"volumeCeiling\": 4";
    std::ofstream(path, std::ios::trunc) << corrupt;
    p = std::make_unique<Playing>("mp3-loud", std::vector<std::string>{}, env);
    ASSERT_NE(p->window, 0u) << p->box.Proc().Stderr();
    ASSERT_TRUE(p->sound.WaitForTone(660, kFirstSound));
    level = SettledLevel(p->sound);
    std::printf("[ level ] corrupt settings: %.3f of none\n", level / full);
    EXPECT_NEAR(level / full, 1.0, kTolerance);
    EXPECT_EQ(p->screen.WindowsOf(p->box.Proc().Pid()), std::vector<XWindow>{p->window}) << "a box showed";
    EXPECT_EQ(ReadFile(path), corrupt);
    EXPECT_EQ(p->Close(), 0);
}

}  // namespace
