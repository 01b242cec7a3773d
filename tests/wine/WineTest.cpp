// The Windows program under Wine, seen from X and from a probe inside Wine,
// clicked for real, talking to the loopback station.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "WineHarness.h"

using namespace wine;

namespace {

const char* const kProgram = "rurive-musicbox.exe";
const char* const kBadForm = "rurive-musicbox-badform.exe";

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

// The stand-in browsers running now in this build's prefix, as Linux sees
// Wine's processes (the other build's tests may run at the same time, in a
// prefix of their own).
size_t StandInsRunning()
{
    const std::string prefix = "WINEPREFIX=" + Setup::Get().Prefix();
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::string cmdline = ReadFile(e.path().string() + "/cmdline");
        std::transform(cmdline.begin(), cmdline.end(), cmdline.begin(), [](unsigned char c) { return std::tolower(c); });
        if (cmdline.find("\\system32\\iexplore.exe") == std::string::npos)
            continue;
        const std::string environ = '\0' + ReadFile(e.path().string() + "/environ") + '\0';
        n += environ.find('\0' + prefix + '\0') != std::string::npos;
    }
    return n;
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

TEST_F(Program, EachClickStartsTheBrowserWithItsAddressAndReturnsAtOnce)
{
    const std::string record = Setup::Get().OutDir() + "/launches-" + testing::UnitTest::GetInstance()->current_test_info()->name();
    std::remove(record.c_str());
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
        expected.push_back(std::string("\"C:\\windows\\system32\\Iexplore.exe\" ") + c.Address);
        // The next click is taken while every browser started so far still
        // runs: the launch did not wait for it.
        ASSERT_TRUE(WaitFor(
            [&] {
                std::istringstream in(ReadFile(record));
                size_t n = 0;
                for (std::string line; std::getline(in, line);)
                    n += !line.empty();
                return n >= expected.size();
            },
            60s))
            << "no launch for the click at (" << c.X << ", " << c.Y << ")";
    }
    std::vector<std::string> launches;
    std::istringstream in(ReadFile(record));
    for (std::string line; std::getline(in, line);)
        launches.push_back(line);
    EXPECT_EQ(launches, expected);
    EXPECT_EQ(StandInsRunning(), expected.size()) << "the browsers must still be open";
    Close();
}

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

size_t Lines(const std::string& Path)
{
    std::istringstream in(ReadFile(Path));
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += !line.empty();
    return n;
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
    EXPECT_TRUE(WaitFor([&] { return Lines(record) >= 1; }, 30s)) << "Space launched nothing";
    screen_.Key("Return");
    EXPECT_TRUE(WaitFor([&] { return Lines(record) >= 2; }, 30s)) << "Enter launched nothing";
    // A last Tab shows both keys have been handled; nothing more launched.
    press("Tab", {}, "BitBtn2");
    // Every stand-in started has recorded itself once none runs any more.
    EXPECT_TRUE(WaitFor([] { return StandInsRunning() == 0; }, 30s));
    std::vector<std::string> launches;
    std::istringstream in(ReadFile(record));
    for (std::string line; std::getline(in, line);)
        launches.push_back(line);
    EXPECT_EQ(launches,
              std::vector<std::string>(2, "\"C:\\windows\\system32\\Iexplore.exe\" http://hao.rurive.com/"));
    Close();
}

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
    EXPECT_TRUE(station.Requests().empty()) << "nothing may be loaded when construction fails";
}

INSTANTIATE_TEST_SUITE_P(
    Starts, LastChance,
    testing::Values(FailedStart{"BrokenDefinition", kBadForm, "",
                                "Exception EReadError in module rurive-musicbox-badform.exe at ",
                                "Error reading Form1.OnCreate: Method FormShow not found in TForm1."},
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

// The installer, silently, per user and for all users: what it installs,
// and that uninstalling takes all of it away again, files and registry alike.
struct InstallCase {
    const char* Name;
    std::vector<std::string> Options;
    const char* RegistryFile;  // where the uninstall entry goes
};

void PrintTo(const InstallCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

// The QuietUninstallString of a key in a registry file Wine wrote, split
// into the program and its arguments.
std::vector<std::string> QuietUninstallCommand(const std::string& Registry, const std::string& Key)
{
    const auto section = Registry.find(Key);
    if (section == std::string::npos)
        return {};
    const std::string name = "\n\"QuietUninstallString\"=\"";
    const auto start = Registry.find(name, section);
    if (start == std::string::npos || Registry.find("\n[", section) < start)
        return {};
    // The value, with the file's escapes undone.
    std::string value;
    for (size_t i = start + name.size(); i < Registry.size() && Registry[i] != '"'; ++i)
        value += Registry[i] == '\\' ? Registry[++i] : Registry[i];
    std::vector<std::string> args;
    std::istringstream in(value);
    if (value.starts_with('"')) {
        args.push_back(value.substr(1, value.find('"', 1) - 1));
        in.seekg(static_cast<std::streamoff>(args.back().size() + 2));
    }
    for (std::string arg; in >> arg;)
        args.push_back(arg);
    return args;
}

class Installer : public WineTest, public testing::WithParamInterface<InstallCase> {};

TEST_P(Installer, SilentInstallAndUninstallLeaveNothingBehind)
{
    WINE_SMOKE_ONLY_UNDER_QEMU();
    const std::string prefix = Setup::Get().Prefix(), driveC = prefix + "/drive_c";
    const auto registry = [&] { return ReadFile(prefix + "/" + GetParam().RegistryFile); };
    const char* const key = "\\\\Uninstall\\\\RuriveMusicBox]";
    WaitForWineserver();  // the registry is on disk once Wine's server has ended
    const auto before = Tree(driveC);
    ASSERT_EQ(registry().find(key), std::string::npos) << "installed before the test";

    std::vector<std::string> install = {Setup::Get().Program("rurive-musicbox-setup.exe"), "/S"};
    install.insert(install.end(), GetParam().Options.begin(), GetParam().Options.end());
    RunToEnd(install);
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
    EXPECT_NE(registry().find(key), std::string::npos) << "no uninstall entry in " << GetParam().RegistryFile;
    EXPECT_NE(find("/uninstall.exe"), "") << testing::PrintToString(added);

    // Uninstall as the system's program list would, silently.
    const std::vector<std::string> uninstall = QuietUninstallCommand(registry(), key);
    ASSERT_FALSE(uninstall.empty()) << "no QuietUninstallString";
    EXPECT_EQ(uninstall.back(), "/S");
    RunToEnd(uninstall);
    // The uninstaller goes on from a copy of itself in the temporary folder.
    WaitForWineserver();
    std::vector<std::string> left;
    for (const auto& [path, size] : Tree(driveC))
        if (!before.count(path) && path.find("/Temp/") == std::string::npos)
            left.push_back(path);
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
    EXPECT_EQ(registry().find(key), std::string::npos) << "the uninstall entry stays";
}

INSTANTIATE_TEST_SUITE_P(Modes, Installer,
                         testing::Values(InstallCase{"PerUser", {}, "user.reg"},
                                         InstallCase{"AllUsers", {"/ALLUSERS"}, "system.reg"}),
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
