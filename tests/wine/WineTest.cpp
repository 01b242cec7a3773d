// The Windows program under Wine, seen from X and from a probe inside Wine,
// clicked for real, talking to the loopback station.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "../e2e/Screens.h"
#include "../e2e/Xvfb.h"
#include "WineHarness.h"

using namespace wine;

namespace {

const char* const kProgram = "rurive-musicbox.exe";
const char* const kBadForm = "rurive-musicbox-badform.exe";
const char* const kLateFail = "rurive-musicbox-latefail.exe";

// The form's outer rectangle on the screen: its place, and the skin's frame
// around the 519 x 515 client area.
const Rect kOuter = {355, 159, kFrameLeft + 519 + kFrameRight, kTitleHeight + 515 + kFrameBottom};

std::vector<int> Box(const nlohmann::json& Window, const char* Name)
{
    return Window.contains(Name) ? Window[Name].get<std::vector<int>>() : std::vector<int>{};
}

// The first window of Tree (depth first) that Match accepts.
const nlohmann::json* Find(const nlohmann::json& Tree, const std::function<bool(const nlohmann::json&)>& Match)
{
    if (Match(Tree))
        return &Tree;
    for (const auto& child : Tree["children"])
        if (const nlohmann::json* found = Find(child, Match))
            return found;
    return nullptr;
}

// The stand-in browsers (for Internet Explorer and for the default
// browser's opener) running now in this build's prefix, as Linux sees Wine's
// processes (the other build's tests may run at the same time, in a prefix
// of their own).
size_t StandInsRunning()
{
    const std::string prefix = "WINEPREFIX=" + Setup::Get().Prefix();
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::string cmdline = ReadFile(e.path().string() + "/cmdline");
        std::transform(cmdline.begin(), cmdline.end(), cmdline.begin(), [](unsigned char c) { return std::tolower(c); });
        if (cmdline.find("\\system32\\iexplore.exe") == std::string::npos &&
            cmdline.find("\\system32\\winebrowser.exe") == std::string::npos)
            continue;
        const std::string environ = '\0' + ReadFile(e.path().string() + "/environ") + '\0';
        n += environ.find('\0' + prefix + '\0') != std::string::npos;
    }
    return n;
}

// Internet Explorer taken out of the prefix for as long as this lives, as on
// a Windows where it has been removed or turned off: every iexplore.exe the
// shell could find (the stand-in in the system folder, Wine's own under
// Program Files) is moved aside, and put back afterwards.
class WithoutIexplore {
public:
    WithoutIexplore()
    {
        const std::string driveC = Setup::Get().Prefix() + "/drive_c";
        for (const auto& [path, size] : Tree(driveC))
            if (IsIexplore(path))
                MoveAside(driveC + "/" + path);
        EXPECT_FALSE(moved_.empty()) << "no iexplore.exe in the prefix";
        // The shell looks in the program's own folder first: a stand-in an
        // older build left there must not stand in for Internet Explorer.
        for (const auto& entry : std::filesystem::directory_iterator(wine::kBuildDir))
            if (IsIexplore(entry.path().string()))
                MoveAside(entry.path().string());
    }
    ~WithoutIexplore()
    {
        for (const std::string& path : moved_)
            std::filesystem::rename(path + ".aside", path);
    }

private:
    static bool IsIexplore(const std::string& Path)
    {
        std::string name = std::filesystem::path(Path).filename().string();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        return name == "iexplore.exe";
    }
    void MoveAside(const std::string& Path)
    {
        std::filesystem::rename(Path, Path + ".aside");
        moved_.push_back(Path);
    }

    std::vector<std::string> moved_;
};

// The lines of a stand-in's record, one a start.
std::vector<std::string> Launches(const std::string& Record)
{
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(Record));
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// The program started in the test's X server, with its main window mapped
// and its children in place.
class Program : public WineTest {
protected:
    void Start(const std::map<std::string, std::string>& Env = {})
    {
        box_ = std::make_unique<WineProcess>(std::vector<std::string>{Setup::Get().Program(kProgram)}, Env);
        window_ = WaitForTitled(screen_, kCaption);
        ASSERT_NE(window_, 0u) << box_->Proc().Stderr();
        // Ready for clicks once the probe sees all five buttons in place.
        ASSERT_TRUE(WaitFor(
            [&] {
                tree_ = ProbeWindows(kCaption);
                int buttons = 0;
                Find(tree_, [&](const nlohmann::json& w) {
                    buttons += w["visibleStyle"].get<bool>() && w["class"].get<std::string>().find("Button") !=
                                                                    std::string::npos;
                    return false;
                });
                return !tree_.is_null() && buttons == 5;
            },
            60s))
            << "the window never showed its five buttons: " << tree_.dump();
    }
    // Client coordinates of the form, on the screen.
    Rect ClientOnScreen() { return {Box(tree_, "clientOrigin")[0], Box(tree_, "clientOrigin")[1], 519, 515}; }
    void Close()
    {
        screen_.RequestClose(window_);
        EXPECT_EQ(box_->Proc().Wait(60s), 0) << box_->Proc().Stderr();
    }

    XServer screen_;
    std::unique_ptr<WineProcess> box_;
    XWindow window_ = 0;
    nlohmann::json tree_;
};

TEST_F(Program, OpensAtItsPlaceInTheSkinnedFrameAndClosingExitsZero)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const Rect outer = screen_.Geometry(window_);
    EXPECT_EQ((std::vector<int>{outer.X, outer.Y, outer.Width, outer.Height}),
              (std::vector<int>{kOuter.X, kOuter.Y, kOuter.Width, kOuter.Height}))
        << "the X window Wine maps for the form";
    EXPECT_EQ(Box(tree_, "rect"), (std::vector<int>{kOuter.X, kOuter.Y, kOuter.Width, kOuter.Height}));
    EXPECT_EQ(Box(tree_, "client"), (std::vector<int>{0, 0, 519, 515}));
    EXPECT_EQ(Box(tree_, "clientOrigin"), (std::vector<int>{kOuter.X + kFrameLeft, kOuter.Y + kTitleHeight}));
    EXPECT_FALSE(screen_.CardinalProperty(window_, "_NET_WM_ICON").empty()) << "no window icon";
    Close();
}

TEST_F(Program, PanelClipsTheBrowserControlToTheFixedRectangle)
{
    WINE_SMOKE_ONLY_UNDER_QEMU();
    ASSERT_NO_FATAL_FAILURE(Start());
    // Wine has no renderer for the control, so the crop shows in geometry:
    // the control's window lies at (-140, -48), 800 x 800 in the panel, and
    // what the system lets it draw is the panel's part of the client area.
    const nlohmann::json* panel =
        Find(tree_, [](const nlohmann::json& w) { return Box(w, "inParent") == std::vector<int>{0, 52, 625, 481}; });
    ASSERT_NE(panel, nullptr) << "no panel at (0, 52), 625 x 481: " << tree_.dump();
    const nlohmann::json* control = Find(
        *panel, [](const nlohmann::json& w) { return Box(w, "inParent") == std::vector<int>{-140, -48, 800, 800}; });
    ASSERT_NE(control, nullptr) << "no control window at (-140, -48), 800 x 800 in the panel: " << panel->dump();
    EXPECT_TRUE((*control)["visibleStyle"].get<bool>());
    // What the control's windows may draw, together, on the screen: the
    // panel's part of the form's client area, rows 52 to 514, columns 0 to
    // 518; the page's first 140 columns and 48 rows lie outside it.
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    Find(*control, [&](const nlohmann::json& w) {
        const std::vector<int> v = Box(w, "visible"), origin = Box(w, "clientOrigin");
        if (v.size() == 4 && v[2] > 0 && v[3] > 0) {
            left = std::min(left, origin[0] + v[0]);
            top = std::min(top, origin[1] + v[1]);
            right = std::max(right, origin[0] + v[0] + v[2]);
            bottom = std::max(bottom, origin[1] + v[1] + v[3]);
        }
        return false;
    });
    const Rect client = ClientOnScreen();
    EXPECT_EQ((std::vector<int>{left, top, right - left, bottom - top}),
              (std::vector<int>{client.X, client.Y + 52, 519, 463}))
        << "the control's drawable part on the screen: " << control->dump();
    Close();
}

TEST_F(Program, NavigatesOnceWithAGetOfTheStationAddressThroughTheProxy)
{
    WINE_SMOKE_ONLY_UNDER_QEMU();
    Station station;
    ASSERT_NO_FATAL_FAILURE(Start({{"http_proxy", station.ProxyUrl()}}));
    const auto stationGets = [&] {
        int n = 0;
        for (const auto& r : station.Requests()) {
            const std::string url = r["url"];
            // Wine's internet stack spells out the port in the request line.
            if (url == "http://app.rurive.com/dodor/fm/" || url == "http://app.rurive.com:80/dodor/fm/")
                n += r["method"] == "GET" ? 1 : 100;
        }
        return n;
    };
    ASSERT_TRUE(WaitFor([&] { return stationGets() > 0; }, 60s)) << "the station was never asked for";
    Close();
    // The program has ended: nothing more can come.
    EXPECT_EQ(stationGets(), 1);
}

// How a click reaches a browser: the shell starts Internet Explorer where the
// system has it, and opens the address with the default browser where it
// has not. Each stand-in records its command line in the same file, so a
// launch by the other route would show there too.
struct LaunchRoute {
    const char* Name;
    bool RemoveIexplore;
    const char* Prefix;  // of the recorded command line, the address after it
    const char* Quote;   // around the address
};

void PrintTo(const LaunchRoute& Route, std::ostream* Out)
{
    *Out << Route.Name;
}

class Launch : public Program, public testing::WithParamInterface<LaunchRoute> {};

TEST_P(Launch, EachClickStartsOneBrowserWithItsAddressAndReturnsAtOnce)
{
    const std::string record = Setup::Get().OutDir() + "/launches-" + GetParam().Name;
    std::remove(record.c_str());
    std::optional<WithoutIexplore> removed;
    if (GetParam().RemoveIexplore)
        removed.emplace();
    // Each stand-in browser stays open for the rest of the test.
    ASSERT_NO_FATAL_FAILURE(Start({{"STANDIN_RECORD", WinePath(record)}, {"STANDIN_SLEEP", "3600"}}));
    const Rect client = ClientOnScreen();
    const struct {
        int X, Y;
        const char* Address;
    } clicks[] = {
        {52, 25, "http://hao.rurive.com/"},          {104, 10, "http://shop.rurive.com/"},
        {260, 40, "http://mall.rurive.com/"},        {312, 10, "http://down.rurive.com/viz.exe"},
        {309, 454, "http://down.rurive.com/viz.exe"},  // the upgrade button over the page
    };
    std::vector<std::string> expected;
    for (const auto& c : clicks) {
        screen_.Click(client.X + c.X, client.Y + c.Y);
        expected.push_back(std::string(GetParam().Prefix) + GetParam().Quote + c.Address + GetParam().Quote);
        // The next click is taken while every browser started so far still
        // runs: the launch did not wait for it.
        ASSERT_TRUE(WaitFor([&] { return Launches(record).size() >= expected.size(); }, 60s))
            << "no launch for the click at (" << c.X << ", " << c.Y << ")";
    }
    // A browser started by the other route as well would have recorded
    // itself by the time the program has closed.
    Close();
    EXPECT_EQ(Launches(record), expected);
    EXPECT_EQ(StandInsRunning(), expected.size()) << "the browsers must still be open";
}

INSTANTIATE_TEST_SUITE_P(
    Routes, Launch,
    testing::Values(LaunchRoute{"InternetExplorer", false, "\"C:\\windows\\system32\\Iexplore.exe\" ", ""},
                    LaunchRoute{"DefaultBrowserWithoutInternetExplorer", true,
                                "\"C:\\windows\\system32\\winebrowser.exe\" ", "\""}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The buttons by their captions, as the probe reads them from the windows.
const std::map<std::string, std::string> kButtonCaptions = {
    {"网址导航", "BitBtn1"}, {"淘宝旗舰店", "BitBtn2"}, {"淘宝商城", "BitBtn3"},
    {"提示：软件有更新请立即升级", "BitBtn4"}, {"点此升级", "BitBtn5"}};

// Where the program's keyboard focus is, read inside Wine: "view" in the
// browser control's host window or below it, a button's name, or what else
// holds it.
std::string FocusStop(const nlohmann::json& Focus)
{
    if (Focus.is_null())
        return "(no probe)";
    const nlohmann::json& chain = Focus["chain"];
    if (chain.empty())
        return "(nothing)";
    for (const auto& w : chain)
        if (w["class"] == "RuriveBrowserHost")
            return "view";
    const std::string cls = chain[0]["class"], text = chain[0]["text"];
    if (cls == "Button" && kButtonCaptions.count(text))
        return kButtonCaptions.at(text);
    return cls + " \"" + text + "\"";
}

TEST_F(Program, KeyboardStartsInTheViewTabWalksTheCycleBothWaysAndSpaceAndEnterClick)
{
    WINE_SMOKE_ONLY_UNDER_QEMU();
    const std::string record =
        Setup::Get().OutDir() + "/launches-" + testing::UnitTest::GetInstance()->current_test_info()->name();
    std::remove(record.c_str());
    ASSERT_NO_FATAL_FAILURE(Start({{"STANDIN_RECORD", WinePath(record)}}));
    screen_.ParkPointer();
    screen_.Focus(window_);
    std::string at;
    const auto focusIs = [&](const std::string& Expected) {
        return WaitFor([&] { return (at = FocusStop(ProbeFocus(kCaption))) == Expected; }, 30s);
    };

    // At the start the station view has the focus, no button.
    EXPECT_TRUE(focusIs("view")) << "focus at the start: " << at << " " << ProbeFocus(kCaption).dump();

    // Wine renders no page: the view is one stop of the cycle.
    const auto press = [&](const char* Key, const std::vector<const char*>& Modifiers, const std::string& To) {
        screen_.Key(Key, Modifiers);
        EXPECT_TRUE(focusIs(To)) << (Modifiers.empty() ? "" : "Shift+") << Key << " to " << To << ", focus at "
                                 << at;
    };
    for (const char* to : {"BitBtn5", "BitBtn1", "BitBtn2", "BitBtn3", "BitBtn4", "view"})
        press("Tab", {}, to);
    // Exactly the reverse, BitBtn4 (reaching past the client area) included.
    for (const char* to : {"BitBtn4", "BitBtn3", "BitBtn2", "BitBtn1", "BitBtn5", "view"})
        press("Tab", {"Shift_L"}, to);

    // Space and Enter on the focused BitBtn1: one launch each.
    press("Tab", {}, "BitBtn5");
    press("Tab", {}, "BitBtn1");
    screen_.Key("space");
    EXPECT_TRUE(WaitFor([&] { return Launches(record).size() >= 1; }, 30s)) << "Space launched nothing";
    screen_.Key("Return");
    EXPECT_TRUE(WaitFor([&] { return Launches(record).size() >= 2; }, 30s)) << "Enter launched nothing";
    // A last Tab shows both keys have been handled; nothing more launched.
    press("Tab", {}, "BitBtn2");
    // Every stand-in started has recorded itself once none runs any more.
    EXPECT_TRUE(WaitFor([] { return StandInsRunning() == 0; }, 30s));
    EXPECT_EQ(Launches(record),
              std::vector<std::string>(2, "\"C:\\windows\\system32\\Iexplore.exe\" http://hao.rurive.com/"));
    Close();
}

// The window's menu by Alt+Space and by a right click on the caption: the
// program's entries below the window's own, chosen by keyboard; the
// ceiling chosen there is kept in the registry under HKCU (the contract
// suite reads the settings back). Wine renders no page, so no sound is
// heard here.
TEST_F(Program, TheWindowsMenuOffersTheSleepTimerAndTheCeilingAndTheCeilingIsKept)
{
    WINE_SMOKE_ONLY_UNDER_QEMU();
    const std::string key = "HKCU\\Software\\Rurive\\MusicBox";
    WineProcess({"reg", "delete", key, "/f"}).Proc().Wait(60s);
    ASSERT_NO_FATAL_FAILURE(Start());
    screen_.ParkPointer();
    const Rect outer = screen_.Geometry(window_);
    // The menu opens below the caption and reaches past the window's right.
    const Rect area{outer.X, outer.Y, std::min(outer.Width + 400, 1024 - outer.X), outer.Height};
    const Image closed = screen_.SettledCapture(area);
    const auto opened = [&] { return !(screen_.Capture(area) == closed); };
    // One picture of each menu for each build (windows-i686, windows-x86_64).
    const std::string build = std::filesystem::path(kBuildDir).filename().string();
    const std::string pictures = "system-menu-wine-" + build.substr(build.find('-') + 1);

    screen_.Click(outer.X + 300, outer.Y + 15, 3);
    ASSERT_TRUE(WaitFor(opened, 30s)) << "a right click on the caption opened no menu";
    screen_.SettledCapture(area).SavePpm(OutputPath(pictures + ".ppm"));
    screen_.Key("Escape");
    ASSERT_TRUE(WaitFor([&] { return !opened(); }, 30s));

    // Alt+Space, the ceiling's submenu by its mnemonic, 40 % by its own.
    screen_.Focus(window_);
    screen_.Key("space", {"Alt_L"});
    ASSERT_TRUE(WaitFor(opened, 30s)) << "Alt+Space opened no menu";
    const Image menu = screen_.SettledCapture(area);
    screen_.Key("v");
    ASSERT_TRUE(WaitFor([&] { return !(screen_.Capture(area) == menu); }, 30s)) << "no submenu";
    screen_.SettledCapture(area).SavePpm(OutputPath(pictures + "-ceiling.ppm"));
    screen_.Key("4");
    ASSERT_TRUE(WaitFor([&] { return !opened(); }, 30s));
    std::string stored;
    EXPECT_TRUE(WaitFor(
        [&] {
            WineProcess reg({"reg", "query", key, "/v", "Settings"});
            return reg.Proc().Wait(60s) == 0 &&
                   (stored = reg.Proc().Stdout()).find("\"volumeCeiling\": 40") != std::string::npos;
        },
        30s))
        << stored;
    Close();
}

// On a screen of its own, with a panel where the case has one: where the
// window opens, as X and as the system inside Wine see it.
class OnScreen : public WineTest, public testing::WithParamInterface<ScreenCase> {};

TEST_P(OnScreen, WindowOpensAtItsPlaceOrJustInsideTheWorkArea)
{
    WINE_SMOKE_ONLY_UNDER_QEMU();
    const ScreenCase& c = GetParam();
    VirtualScreen virtualScreen(c.Width, c.Height);
    XServer screen;
    if (c.WorkArea)
        screen.ReserveWorkArea(*c.WorkArea);
    WineProcess box({Setup::Get().Program(kProgram)});
    const XWindow window = WaitForTitled(screen, kCaption);
    ASSERT_NE(window, 0u) << box.Proc().Stderr();
    const Rect g = screen.Geometry(window);
    EXPECT_EQ((std::vector<int>{g.X, g.Y, g.Width, g.Height}),
              (std::vector<int>{c.Left, c.Top, kOuter.Width, kOuter.Height}));
    EXPECT_EQ(Box(ProbeWindows(kCaption), "rect"), (std::vector<int>{c.Left, c.Top, kOuter.Width, kOuter.Height}));
    screen.RequestClose(window);
    EXPECT_EQ(box.Proc().Wait(60s), 0) << box.Proc().Stderr();
    KillWineserver();  // while its screen is still there
}

INSTANTIATE_TEST_SUITE_P(Screens, OnScreen, testing::ValuesIn(kScreenCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Construction fails: the last-chance box, no main window, exit code 1.
struct FailedStart {
    const char* Name;
    const char* Program;
    const char* DllOverrides;  // added to the prefix's
    const char* Head;          // how the box's text begins
    const char* Message;       // the error's own message in it
};

void PrintTo(const FailedStart& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class LastChance : public WineTest, public testing::WithParamInterface<FailedStart> {};

TEST_P(LastChance, BoxShowsTheErrorAndTheProgramExitsOne)
{
    WINE_SMOKE_ONLY_UNDER_QEMU();
    Station station;
    std::map<std::string, std::string> env = {{"http_proxy", station.ProxyUrl()}};
    if (*GetParam().DllOverrides)
        env["WINEDLLOVERRIDES"] = Setup::Get().Env().at("WINEDLLOVERRIDES") + ";" + GetParam().DllOverrides;
    WineProcess box({Setup::Get().Program(GetParam().Program)}, env);
    XServer screen;
    const XWindow dialog = WaitForTitled(screen, "Application Error");
    ASSERT_NE(dialog, 0u) << box.Proc().Stderr();
    EXPECT_TRUE(WindowsTitled(screen, kCaption).empty()) << "the main window must not open";

    const nlohmann::json tree = ProbeWindows("Application Error");
    std::string text;
    const nlohmann::json* ok = nullptr;
    Find(tree, [&](const nlohmann::json& w) {
        const std::string cls = w["class"];
        if (cls == "Static")
            text += w["text"].get<std::string>();
        if (cls == "Button")
            ok = &w;
        return false;
    });
    EXPECT_EQ(text.rfind(GetParam().Head, 0), 0u) << text;
    EXPECT_NE(text.find(GetParam().Message), std::string::npos) << text;
    ASSERT_NE(ok, nullptr) << tree.dump();
    const std::vector<int> r = Box(*ok, "rect");
    screen.Click(r[0] + r[2] / 2, r[1] + r[3] / 2);
    EXPECT_EQ(box.Proc().Wait(60s), 1);
    EXPECT_EQ(box.Proc().Stderr().find("Unhandled"), std::string::npos) << "it crashed on the way out: "
                                                                          << box.Proc().Stderr();
    EXPECT_TRUE(station.Requests().empty()) << "nothing may be loaded when construction fails";
}

INSTANTIATE_TEST_SUITE_P(
    Starts, LastChance,
    testing::Values(FailedStart{"BrokenDefinition", kBadForm, "",
                                "Exception EReadError in module rurive-musicbox-badform.exe at ",
                                "Error reading Form1.OnCreate: Method FormShow not found in TForm1."},
                    // After the station view exists: the view goes, with OLE still
                    // there for it, and nothing crashes on the way out.
                    FailedStart{"FailureAfterTheView", kLateFail, "",
                                "Exception EReadError in module rurive-musicbox-latefail.exe at ",
                                "Error reading BitBtn5.OnClick: Method BitBtn5Clicked not found in TForm1."},
                    // Without the browser control (Wine refuses a disabled DLL with
                    // E_ACCESSDENIED): the system's text for the failure code.
                    FailedStart{"NoBrowserControl", kProgram, "ieframe=d",
                                "Exception EWebBrowserError in module rurive-musicbox.exe at ", "\nAccess denied."}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(WineTest, VersionBlockReadsBackThroughTheSystem)
{
    const nlohmann::json v = ProbeVersion(Setup::Get().Program(kProgram));
    ASSERT_FALSE(v.is_null());
    EXPECT_EQ(v["fileVersion"], nlohmann::json({3, 0, 2, 0}));
    EXPECT_EQ(v["productVersion"], nlohmann::json({3, 0, 2, 0}));
    EXPECT_EQ(v["flagsMask"], 0x3F);
    EXPECT_EQ(v["flags"], 0);
    EXPECT_EQ(v["os"], 0x4);
    EXPECT_EQ(v["type"], 1);
    EXPECT_EQ(v["subtype"], 0);
    EXPECT_EQ(v["translations"], nlohmann::json({{0x0804, 0x03A8}}));
    EXPECT_EQ(v["strings"], nlohmann::json({{"CompanyName", ""},
                                            {"FileDescription", "Rurive电台儿歌播放程序"},
                                            {"FileVersion", "3.0.2.0"},
                                            {"InternalName", ""},
                                            {"LegalCopyright", ""},
                                            {"LegalTrademarks", ""},
                                            {"OriginalFilename", ""},
                                            {"ProductName", ""},
                                            {"ProductVersion", "1.0.0.0"},
                                            {"Comments", ""}}));
}

// The manifest, read back through the system's own activation context.
TEST_F(WineTest, ManifestRunsAsTheInvokerOnWindows7To11NotDpiAwareWithCommonControls6)
{
    const nlohmann::json m = ProbeManifest(Setup::Get().Program(kProgram));
    ASSERT_FALSE(m.is_null());
    EXPECT_EQ(m["runLevel"], 1) << "as the invoker";
    EXPECT_EQ(m["uiAccess"], false);
    std::vector<std::string> systems = m["supportedOS"];
    std::sort(systems.begin(), systems.end());
    EXPECT_EQ(systems, (std::vector<std::string>{
                           "{1F676C76-80E1-4239-95BB-83D0F6D0DA78}",   // Windows 8.1
                           "{35138B9A-5D96-4FBD-8E2D-A2440225F93A}",   // Windows 7
                           "{4A2F28E3-53B9-4441-BA9C-D69D4A4A6E38}",   // Windows 8
                           "{8E0F7A12-BFB3-4FE8-B9A5-48FD50A15A9A}"}))  // Windows 10 and 11
        << m.dump();
    EXPECT_EQ(m["dpiAware"], "false");
    EXPECT_EQ(m["dpiAwareness"], "unaware");
    EXPECT_EQ(m["commonControls6"], true) << "the Button class is not the one of common controls 6";
}

TEST_F(WineTest, IconLoadsInEverySizeAsThirtyTwoBitImages)
{
    const nlohmann::json icon = ProbeIcon(Setup::Get().Program(kProgram));
    ASSERT_FALSE(icon.is_null());
    EXPECT_TRUE(icon["groupInLanguage2052"].get<bool>());
    std::vector<int> sizes;
    for (const auto& image : icon["images"]) {
        const int size = image["width"];
        sizes.push_back(size);
        EXPECT_EQ(image["height"], size);
        EXPECT_EQ(image["bitCount"], 32) << size;
        EXPECT_EQ(image["dibHeaderSize"], 40) << size << ": stored as a DIB";
        EXPECT_EQ(image["dibCompression"], 0) << size << ": not compressed";
        EXPECT_EQ(image["loadedWidth"], size) << "LoadImage";
        EXPECT_EQ(image["loadedHeight"], size) << "LoadImage";
        EXPECT_EQ(image["loadedBits"], 32) << "LoadImage";
    }
    EXPECT_EQ(sizes, (std::vector<int>{128, 64, 48, 32, 16}));
}

// Keys of the registry files Wine writes, by how their names end, as the
// files spell them (backslashes doubled).
const char* const kUninstallKey = "\\\\Uninstall\\\\RuriveMusicBox";
const char* const kEmulationKey = "\\\\FeatureControl\\\\FEATURE_BROWSER_EMULATION";

// The text after "Name"= in the section of a registry file whose key ends
// in Key, or nothing when there is no such value.
std::optional<std::string> RegistryValue(const std::string& Registry, const std::string& Key, const std::string& Name)
{
    const auto section = Registry.find(Key + "]");
    if (section == std::string::npos)
        return std::nullopt;
    const std::string line = "\n\"" + Name + "\"=";
    const auto start = Registry.find(line, section);
    if (start == std::string::npos || Registry.find("\n[", section) < start)
        return std::nullopt;
    const auto from = start + line.size();
    return Registry.substr(from, Registry.find('\n', from) - from);
}

// A string value of that kind, with the file's quotes and escapes undone.
std::optional<std::string> RegistryString(const std::string& Registry, const std::string& Key, const std::string& Name)
{
    const auto raw = RegistryValue(Registry, Key, Name);
    if (!raw || !raw->starts_with('"'))
        return std::nullopt;
    std::string value;
    for (size_t i = 1; i < raw->size() && (*raw)[i] != '"'; ++i)
        value += (*raw)[i] == '\\' ? (*raw)[++i] : (*raw)[i];
    return value;
}

// The QuietUninstallString of the uninstall entry in a registry file Wine
// wrote, split into the program and its arguments.
std::vector<std::string> QuietUninstallCommand(const std::string& Registry)
{
    const auto value = RegistryString(Registry, kUninstallKey, "QuietUninstallString");
    if (!value)
        return {};
    std::vector<std::string> args;
    std::istringstream in(*value);
    if (value->starts_with('"')) {
        args.push_back(value->substr(1, value->find('"', 1) - 1));
        in.seekg(static_cast<std::streamoff>(args.back().size() + 2));
    }
    for (std::string arg; in >> arg;)
        args.push_back(arg);
    return args;
}

// Where a path on the prefix's drive C: lies on Linux.
std::string OnDisk(const std::string& WindowsPath)
{
    std::string path = WindowsPath;
    std::replace(path.begin(), path.end(), '\\', '/');
    return Setup::Get().Prefix() + "/drive_c" + path.substr(2);
}

std::string RegistryFile(const char* Name)
{
    return ReadFile(Setup::Get().Prefix() + "/" + Name);
}

// The installer, silently, per user and for all users, as an administrator
// and as a user without the administrators' rights: what it installs, and
// that uninstalling takes all of it away again, files and registry alike.
struct InstallCase {
    const char* Name;
    std::vector<std::string> Options;
    const char* RegistryFile;  // where the uninstall entry goes
    bool Limited;              // run without the administrators' rights
    // How many processes of the installer's own the install and the
    // uninstall run there: the uninstaller always goes on from a copy of
    // itself, and each starts itself again with the rights only for all users.
    int InstallCopies, UninstallCopies;
};

void PrintTo(const InstallCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

// A test that installs: whatever it leaves in the prefix, files on drive C:
// and registry alike, is taken away after it, passed or failed, so that the
// next test starts from the same prefix.
class InstallTest : public WineTest {
protected:
    void SetUp() override
    {
        WaitForWineserver();  // the registry is on disk once Wine's server has ended
        entries_ = Entries(DriveC());
        for (const char* file : kRegistryFiles)
            registry_[file] = ReadFile(Setup::Get().Prefix() + "/" + file);
    }

    void TearDown() override
    {
        KillWineserver();
        for (const auto& [file, text] : registry_)
            std::ofstream(Setup::Get().Prefix() + "/" + file, std::ios::binary) << text;
        // What is new, outermost first: removing a folder takes what it holds.
        for (const std::string& entry : Entries(DriveC()))
            if (!entries_.count(entry))
                std::filesystem::remove_all(DriveC() + "/" + entry);
    }

private:
    static constexpr const char* kRegistryFiles[] = {"system.reg", "user.reg", "userdef.reg"};

    static std::string DriveC() { return Setup::Get().Prefix() + "/drive_c"; }

    // Every file and folder under Dir, parents before their contents, not
    // following links.
    static std::set<std::string> Entries(const std::string& Dir)
    {
        std::set<std::string> entries;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(Dir, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            entries.insert(std::filesystem::relative(it->path(), Dir).string());
        return entries;
    }

    std::set<std::string> entries_;
    std::map<std::string, std::string> registry_;
};

class Installer : public InstallTest, public testing::WithParamInterface<InstallCase> {
protected:
    // Runs Args to their end; without the rights where the case says so,
    // and then how many processes of the installer's own ran (Wine's
    // helpers, from its system folder, not counted); otherwise 0.
    int Run(const std::vector<std::string>& Args)
    {
        if (!GetParam().Limited) {
            RunToEnd(Args);
            return 0;
        }
        const nlohmann::json run = ProbeLimited(Args);
        EXPECT_EQ(run["exitCode"], 0) << Args.front();
        EXPECT_EQ(run["stillRunning"], 0) << Args.front();
        int copies = 0;
        for (const auto& started : run["started"]) {
            std::string image = started;
            std::transform(image.begin(), image.end(), image.begin(), [](unsigned char c) { return std::tolower(c); });
            copies += image != "?" && !image.starts_with("c:\\windows\\");
        }
        return copies;
    }
};

TEST_P(Installer, SilentInstallAndUninstallLeaveNothingBehind)
{
    WINE_SMOKE_ONLY_UNDER_QEMU();
    const std::string driveC = Setup::Get().Prefix() + "/drive_c";
    const auto registry = [&] { return RegistryFile(GetParam().RegistryFile); };
    const auto before = Tree(driveC);
    ASSERT_EQ(RegistryValue(registry(), kUninstallKey, "DisplayName"), std::nullopt) << "installed before the test";

    std::vector<std::string> install = {Setup::Get().Program("rurive-musicbox-setup.exe"), "/S"};
    install.insert(install.end(), GetParam().Options.begin(), GetParam().Options.end());
    EXPECT_EQ(Run(install), GetParam().InstallCopies) << "processes of the installer the install ran";
    WaitForWineserver();
    std::vector<std::string> added;
    for (const auto& [path, size] : Tree(driveC))
        if (!before.count(path))
            added.push_back(path);
    const auto find = [&](const std::string& Tail) {
        for (const auto& path : added)
            if (path.size() >= Tail.size() && path.compare(path.size() - Tail.size(), Tail.size(), Tail) == 0)
                return path;
        return std::string();
    };
    EXPECT_NE(find("/rurive-musicbox.exe"), "") << testing::PrintToString(added);
    EXPECT_NE(find(".lnk"), "") << "no Start-menu shortcut: " << testing::PrintToString(added);
    EXPECT_NE(RegistryValue(registry(), kUninstallKey, "DisplayName"), std::nullopt)
        << "no uninstall entry in " << GetParam().RegistryFile;
    EXPECT_NE(find("/uninstall.exe"), "") << testing::PrintToString(added);
    // The browser control renders the program's page in IE11's mode.
    EXPECT_EQ(RegistryValue(registry(), kEmulationKey, "rurive-musicbox.exe"), "dword:00002af9")
        << "no FEATURE_BROWSER_EMULATION of 11001 for the program in " << GetParam().RegistryFile;

    // Uninstall as the system's program list would, silently: the
    // uninstaller needs no option to know which install it belongs to.
    const std::vector<std::string> uninstall = QuietUninstallCommand(registry());
    ASSERT_FALSE(uninstall.empty()) << "no QuietUninstallString";
    EXPECT_EQ(std::vector<std::string>(uninstall.begin() + 1, uninstall.end()), std::vector<std::string>{"/S"});
    EXPECT_EQ(Run(uninstall), GetParam().UninstallCopies) << "processes of the uninstaller the uninstall ran";
    // The uninstaller goes on from a copy of itself in the temporary folder.
    WaitForWineserver();
    std::vector<std::string> left;
    for (const auto& [path, size] : Tree(driveC))
        if (!before.count(path) && path.find("/Temp/") == std::string::npos)
            left.push_back(path);
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
    EXPECT_EQ(RegistryValue(registry(), kUninstallKey, "DisplayName"), std::nullopt) << "the uninstall entry stays";
    EXPECT_EQ(RegistryValue(registry(), kEmulationKey, "rurive-musicbox.exe"), std::nullopt)
        << "the browser control's setting stays";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Installer,
    testing::Values(InstallCase{"PerUser", {}, "user.reg", false, 0, 0},
                    InstallCase{"AllUsers", {"/ALLUSERS"}, "system.reg", false, 0, 0},
                    InstallCase{"PerUserWithoutAdministratorRights", {}, "user.reg", true, 1, 2},
                    InstallCase{"AllUsersWithoutAdministratorRights", {"/ALLUSERS"}, "system.reg", true, 2, 3}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Installed for one user and for all users at once: each uninstaller
// removes its own install, found by where it lies, with no option saying which.
TEST_F(InstallTest, EachUninstallerRemovesItsOwnOfTwoInstalls)
{
    WINE_SMOKE_ONLY_UNDER_QEMU();
    const std::string setup = Setup::Get().Program("rurive-musicbox-setup.exe");
    RunToEnd({setup, "/S"});
    RunToEnd({setup, "/S", "/ALLUSERS"});
    WaitForWineserver();
    const auto mine = RegistryString(RegistryFile("user.reg"), kUninstallKey, "InstallLocation");
    const auto everyones = RegistryString(RegistryFile("system.reg"), kUninstallKey, "InstallLocation");
    ASSERT_TRUE(mine && everyones);
    ASSERT_NE(*mine, *everyones);

    RunToEnd({*everyones + "\\uninstall.exe", "/S"});
    WaitForWineserver();
    EXPECT_EQ(RegistryValue(RegistryFile("system.reg"), kUninstallKey, "DisplayName"), std::nullopt)
        << "the all-users entry stays";
    EXPECT_FALSE(std::filesystem::exists(OnDisk(*everyones)));
    EXPECT_EQ(RegistryString(RegistryFile("user.reg"), kUninstallKey, "InstallLocation"), mine)
        << "the per-user entry went with the other install";
    EXPECT_TRUE(std::filesystem::exists(OnDisk(*mine + "\\rurive-musicbox.exe")));

    RunToEnd({*mine + "\\uninstall.exe", "/S"});
    WaitForWineserver();
    EXPECT_EQ(RegistryValue(RegistryFile("user.reg"), kUninstallKey, "DisplayName"), std::nullopt)
        << "the per-user entry stays";
    EXPECT_FALSE(std::filesystem::exists(OnDisk(*mine)));
}

// The program writes its document mode for the current user at every
// start: an uninstall for all users removes that value too, as well as the
// machine's.
TEST_F(InstallTest, AllUsersUninstallRemovesTheDocumentModeTheProgramWroteForTheUser)
{
    WINE_SMOKE_ONLY_UNDER_QEMU();
    RunToEnd({Setup::Get().Program("rurive-musicbox-setup.exe"), "/S", "/ALLUSERS"});
    WaitForWineserver();
    const auto folder = RegistryString(RegistryFile("system.reg"), kUninstallKey, "InstallLocation");
    ASSERT_TRUE(folder);
    {
        Station station;
        XServer screen;
        WineProcess box({*folder + "\\rurive-musicbox.exe"}, {{"http_proxy", station.ProxyUrl()}});
        const XWindow window = WaitForTitled(screen, kCaption);
        ASSERT_NE(window, 0u) << box.Proc().Stderr();
        screen.RequestClose(window);
        EXPECT_EQ(box.Proc().Wait(60s), 0);
    }
    WaitForWineserver();
    ASSERT_EQ(RegistryValue(RegistryFile("user.reg"), kEmulationKey, "rurive-musicbox.exe"), "dword:00002af9")
        << "the program wrote no value for the user";
    const std::vector<std::string> uninstall = QuietUninstallCommand(RegistryFile("system.reg"));
    ASSERT_FALSE(uninstall.empty());
    RunToEnd(uninstall);
    WaitForWineserver();
    EXPECT_EQ(RegistryValue(RegistryFile("system.reg"), kEmulationKey, "rurive-musicbox.exe"), std::nullopt);
    EXPECT_EQ(RegistryValue(RegistryFile("user.reg"), kEmulationKey, "rurive-musicbox.exe"), std::nullopt)
        << "the user's value stays";
}

// Runs a Linux tool to its end; its output, or a failure of the test.
std::string Tool(const std::vector<std::string>& Argv)
{
    Process run(Argv, {}, Setup::Get().OutDir());
    const auto code = run.Wait(300s);
    EXPECT_EQ(code, 0) << Argv.front() << ": " << run.Stdout() << run.Stderr();
    return run.Stdout() + run.Stderr();
}

// Signed with a certificate of the test's own making, by the build's own
// installer step: the program, the uninstaller the installer writes, and
// the installer carry Authenticode signatures that osslsigncode verifies
// against that certificate and that the system inside Wine finds and trusts
// once the certificate is one of its trusted roots.
TEST_F(InstallTest, GivenACertificateTheProgramUninstallerAndInstallerAreSigned)
{
    WINE_SMOKE_ONLY_UNDER_QEMU();
    const std::string dir = Setup::Get().OutDir() + "/signing";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // A throwaway code-signing certificate, its key in a PKCS#12 file whose
    // password lies in a file.
    Tool({SIGNING_OPENSSL, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/key.pem", "-out",
          dir + "/cert.pem", "-days", "2", "-subj", "/CN=Rurive test signer", "-addext",
          "extendedKeyUsage=codeSigning"});
    Tool({SIGNING_OPENSSL, "x509", "-in", dir + "/cert.pem", "-outform", "DER", "-out", dir + "/cert.der"});
    std::ofstream(dir + "/password") << "throwaway\n";
    Tool({SIGNING_OPENSSL, "pkcs12", "-export", "-inkey", dir + "/key.pem", "-in", dir + "/cert.pem", "-out",
          dir + "/cert.p12", "-passout", "file:" + dir + "/password"});
    std::vector<std::string> build = {SIGNING_CMAKE,
                                      std::string("-DSTRIP=") + wine::kStrip,
                                      "-DMAKENSIS=" SIGNING_MAKENSIS,
                                      "-DOSSLSIGNCODE=" SIGNING_OSSLSIGNCODE,
                                      "-DPROGRAM=" + Setup::Get().Program(kProgram),
                                      "-DSTAGE=" + dir + "/stage",
                                      "-DSETUP=" + dir + "/rurive-musicbox-setup.exe",
                                      "-DVERSION=3.0.2.0",
                                      "-DNSI=" SIGNING_SOURCE_DIR "/installer/rurive-musicbox.nsi",
                                      "-DPKCS12=" + dir + "/cert.p12",
                                      "-DPASSWORD_FILE=" + dir + "/password"};
    if (*wine::kNsisTarget)
        build.push_back(std::string("-DTARGET=") + wine::kNsisTarget);
    build.insert(build.end(), {"-P", SIGNING_SOURCE_DIR "/cmake/BuildInstaller.cmake"});
    Tool(build);

    // The uninstaller exists once the installer has run.
    RunToEnd({dir + "/rurive-musicbox-setup.exe", "/S"});
    WaitForWineserver();
    const auto folder = RegistryString(RegistryFile("user.reg"), kUninstallKey, "InstallLocation");
    ASSERT_TRUE(folder);
    const std::map<std::string, std::string> files = {{"program", dir + "/stage/rurive-musicbox.exe"},
                                                      {"installed program", OnDisk(*folder + "\\rurive-musicbox.exe")},
                                                      {"uninstaller", OnDisk(*folder + "\\uninstall.exe")},
                                                      {"installer", dir + "/rurive-musicbox-setup.exe"}};
    for (const auto& [what, file] : files) {
        SCOPED_TRACE(what);
        const std::string verified =
            Tool({SIGNING_OSSLSIGNCODE, "verify", "-CAfile", dir + "/cert.pem", "-in", file});
        EXPECT_NE(verified.find("Signature verification: ok"), std::string::npos) << verified;
        EXPECT_NE(verified.find("Message digest algorithm  : SHA256"), std::string::npos) << "not a SHA-256 digest: " << verified;
        const nlohmann::json seen = ProbeSignature(file, dir + "/cert.der");
        EXPECT_GT(seen["securityDirectorySize"].get<int>(), 0) << seen.dump();
        EXPECT_EQ(seen["certificateType"], 2) << "WIN_CERT_TYPE_PKCS_SIGNED_DATA: " << seen.dump();
        EXPECT_EQ(seen["trust"], 0) << "WinVerifyTrust: " << seen.dump();
    }
    // Without a certificate the build signs nothing.
    const nlohmann::json unsigned_ = ProbeSignature(Setup::Get().Program("rurive-musicbox-setup.exe"));
    EXPECT_EQ(unsigned_["securityDirectorySize"], 0) << unsigned_.dump();
    EXPECT_EQ(unsigned_["trust"], static_cast<int>(0x800B0100)) << "TRUST_E_NOSIGNATURE: " << unsigned_.dump();
}

// The program installed for the user, and its install folder.
std::string InstallForTheUser()
{
    RunToEnd({Setup::Get().Program("rurive-musicbox-setup.exe"), "/S"});
    WaitForWineserver();
    return RegistryString(RegistryFile("user.reg"), kUninstallKey, "InstallLocation").value_or("");
}

// Installing over the program and uninstalling it while it runs from the
// install folder: silently, the installer first closes it as its close box
// would (it exits with 0), then replaces or removes its files.
TEST_F(InstallTest, SilentInstallAndUninstallCloseTheRunningProgramFirst)
{
    WINE_SMOKE_ONLY_UNDER_QEMU();
    const std::string folder = InstallForTheUser();
    ASSERT_NE(folder, "");
    const std::string program = folder + "\\rurive-musicbox.exe";
    XServer screen;
    const auto whileItRuns = [&](const std::vector<std::string>& Args) {
        WineProcess box({program});
        ASSERT_NE(WaitForTitled(screen, kCaption), 0u) << box.Proc().Stderr();
        RunToEnd(Args);
        EXPECT_EQ(box.Proc().Wait(60s), 0) << Args.front() << " did not close the program as its close box does";
    };
    whileItRuns({Setup::Get().Program("rurive-musicbox-setup.exe"), "/S"});
    WaitForWineserver();
    EXPECT_TRUE(std::filesystem::exists(OnDisk(program)));
    EXPECT_NE(RegistryValue(RegistryFile("user.reg"), kUninstallKey, "DisplayName"), std::nullopt);

    whileItRuns({folder + "\\uninstall.exe", "/S"});
    WaitForWineserver();
    EXPECT_FALSE(std::filesystem::exists(OnDisk(folder))) << "files left behind";
    EXPECT_EQ(RegistryValue(RegistryFile("user.reg"), kUninstallKey, "DisplayName"), std::nullopt);
}

// Not silent, the installer and the uninstaller ask the user to close the
// program running from the install folder, leave it running, and go on once
// the user has closed it and retries.
struct AskCase {
    const char* Name;
    const char* Program;                  // in the install folder, or the installer where empty
    const char* Caption;                  // of its boxes: the product name, then this
    std::vector<const char*> Pages;       // whose default button is pressed, by their sub-captions
    const char* Done;                     // the sub-caption of the last page
    bool Installed;                       // the program file is there at the end
};

void PrintTo(const AskCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class AskToClose : public InstallTest, public testing::WithParamInterface<AskCase> {};

TEST_P(AskToClose, WhileTheProgramRunsTheUserIsAskedToCloseItAndItGoesOnOnceClosed)
{
    WINE_SMOKE_ONLY_UNDER_QEMU();
    const AskCase& c = GetParam();
    const std::string folder = InstallForTheUser();
    ASSERT_NE(folder, "");
    const std::string program = folder + "\\rurive-musicbox.exe";
    XServer screen;
    WineProcess box({program});
    const XWindow window = WaitForTitled(screen, kCaption);
    ASSERT_NE(window, 0u) << box.Proc().Stderr();

    WineProcess run({*c.Program ? folder + "\\" + c.Program : Setup::Get().Program("rurive-musicbox-setup.exe")});
    // The window is captioned by its page, the boxes by the program alone.
    const std::string caption = kTitle + c.Caption;
    for (const char* page : c.Pages) {
        const XWindow w = WaitForTitled(screen, caption + page);
        ASSERT_NE(w, 0u) << "no page \"" << page << "\": " << run.Proc().Stderr();
        screen.Focus(w);
        screen.Key("Return");
    }
    const XWindow question = WaitForTitled(screen, caption);
    ASSERT_NE(question, 0u) << "nobody asked";
    std::string text;
    Find(ProbeWindows(caption), [&](const nlohmann::json& w) {
        if (w["class"] == "Static")
            text += w["text"].get<std::string>();
        return false;
    });
    EXPECT_NE(text.find("正在运行"), std::string::npos) << text;
    EXPECT_TRUE(box.Proc().Running()) << "asked, the program is the user's to close";

    screen.RequestClose(window);
    EXPECT_EQ(box.Proc().Wait(60s), 0);
    screen.Focus(question);
    screen.Key("Return");  // 重试, the box's default button
    const XWindow done = WaitForTitled(screen, caption + c.Done);
    ASSERT_NE(done, 0u) << "it did not go on after the retry";
    EXPECT_EQ(std::filesystem::exists(OnDisk(program)), c.Installed);
    screen.Focus(done);
    screen.Key("Return");  // 关闭(L)
    EXPECT_TRUE(WaitFor([&] { return WindowsTitled(screen, caption + c.Done).empty(); }, 60s));
    WaitForWineserver();
    EXPECT_EQ(std::filesystem::exists(OnDisk(folder)), c.Installed);
}

INSTANTIATE_TEST_SUITE_P(
    Running, AskToClose,
    testing::Values(AskCase{"InstallOver", "", " 安装", {"", ": 安装目录"}, ": 已完成", true},
                    AskCase{"Uninstall", "uninstall.exe", " 卸载", {": 确认"}, ": 完成", false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The browser control shows pages in its newest document mode only for a
// program named under FEATURE_BROWSER_EMULATION: the program names the file
// it runs as, whatever that is called, for the current user, and the value
// reads back through the system's own registry tool.
struct RunAs {
    const char* Name;
    const char* File;
};

void PrintTo(const RunAs& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class DocumentMode : public WineTest, public testing::WithParamInterface<RunAs> {};

TEST_P(DocumentMode, TheProgramAsksForTheNewestModeForItsOwnFileName)
{
    WINE_SMOKE_ONLY_UNDER_QEMU();
    const char* const key = "HKCU\\Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
    const std::string file = GetParam().File;
    std::string program = Setup::Get().Program(kProgram);
    if (file != kProgram) {
        program = Setup::Get().OutDir() + "/" + file;
        std::filesystem::copy_file(Setup::Get().Program(kProgram), program,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // reg.exe ends with 0 only when it finds the value (its output spells a
    // name outside the console's code page with question marks).
    const auto query = [&] {
        WineProcess reg({"reg", "query", key, "/v", file});
        const auto code = reg.Proc().Wait(60s);
        return std::pair{code, reg.Proc().Stdout()};
    };
    // Gone before the program starts.
    WineProcess clear({"reg", "delete", key, "/v", file, "/f"});
    clear.Proc().Wait(60s);
    ASSERT_NE(query().first, 0) << "the value is there already";

    Station station;
    WineProcess box({program}, {{"http_proxy", station.ProxyUrl()}});
    XServer screen;
    const XWindow window = WaitForTitled(screen, kCaption);
    ASSERT_NE(window, 0u) << box.Proc().Stderr();
    const auto [found, value] = query();
    EXPECT_EQ(found, 0) << "no value for " << file;
    EXPECT_NE(value.find("REG_DWORD"), std::string::npos) << value;
    EXPECT_NE(value.find("0x2af9"), std::string::npos) << "11001: " << value;
    screen.RequestClose(window);
    EXPECT_EQ(box.Proc().Wait(60s), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, DocumentMode,
                         testing::Values(RunAs{"AsInstalled", kProgram}, RunAs{"Renamed", "儿歌音乐盒.exe"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
