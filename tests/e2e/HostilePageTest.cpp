// What a page can do to the window, and what it cannot: print requests,
// downloads, script dialogs, a page that never stops, and loads that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Harness.h"

#include <X11/Xlib.h>

using namespace e2e;

namespace {

// Percent-decodes a URL as the fixture logged it.
std::string Decode(const std::string& S)
{
    std::string out;
    for (size_t i = 0; i < S.size(); ++i) {
        if (S[i] == '%' && i + 2 < S.size()) {
            out += static_cast<char>(std::stoi(S.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += S[i];
        }
    }
    return out;
}

// How many times the page reported What to the fixture.
int Reports(const Station& S, const std::string& What)
{
    int n = 0;
    for (const auto& r : S.Requests())
        if (Decode(r["url"].get<std::string>()).find("/dodor/fm/painted?" + What) != std::string::npos)
            ++n;
    return n;
}

int StationGets(const Station& S)
{
    int n = 0;
    for (const auto& r : S.Requests())
        n += r["url"] == "http://app.rurive.com/dodor/fm/" && r["method"] == "GET";
    return n;
}

// The program's mapped windows other than Main, leaving out pop-ups (a
// text field's completion list, tooltips), which are no dialogs.
std::vector<XWindow> Others(XServer& Screen, pid_t Pid, XWindow Main)
{
    std::vector<XWindow> others;
    for (XWindow w : Screen.WindowsOf(Pid)) {
        XWindowAttributes a;
        if (w != Main && XGetWindowAttributes(Screen.Get(), w, &a) && !a.override_redirect)
            others.push_back(w);
    }
    return others;
}

bool Inside(const Rect& Inner, const Rect& Outer)
{
    return Inner.X >= Outer.X && Inner.Y >= Outer.Y && Inner.X + Inner.Width <= Outer.X + Outer.Width &&
           Inner.Y + Inner.Height <= Outer.Y + Outer.Height;
}

std::string Describe(const Rect& R)
{
    return std::to_string(R.Width) + "x" + std::to_string(R.Height) + "+" + std::to_string(R.X) + "+" +
           std::to_string(R.Y);
}

// ---- Closing, whatever the page has open ----------------------------------

enum class CloseBy { CloseBox, AltF4, SkinButton, Terminate };

void Close(CloseBy How, XServer& Screen, XWindow Main, Process& Proc)
{
    switch (How) {
    case CloseBy::CloseBox:
        Screen.RequestClose(Main);
        break;
    case CloseBy::AltF4:
        Screen.Focus(Main);
        Screen.Key("F4", {"Alt_L"});
        break;
    case CloseBy::SkinButton: {
        const Rect g = Screen.Geometry(Main);
        Screen.Click(g.X + g.Width - 30 + 10, g.Y + 15);
        break;
    }
    case CloseBy::Terminate:
        kill(Proc.Pid(), SIGTERM);
        break;
    }
}

struct CloseCase {
    const char* Page;
    CloseBy How;
    const char* Name;
};

class ClosingWhileThePageAsks : public testing::TestWithParam<CloseCase> {};

// print() is asked for at load and again each time it returns; alert()
// waits for an answer. Neither may keep the window from closing.
TEST_P(ClosingWhileThePageAsks, EndsTheProgramWithExitZero)
{
    const CloseCase c = GetParam();
    Station station(c.Page);
    MusicBox box(station.ProxyUrl());
    XServer screen;
    XWindow w = screen.WaitForWindow(box.Proc().Pid(), kCaption);
    ASSERT_NE(w, 0u) << box.Proc().Stderr();

    if (std::string(c.Page) == "print") {
        // Each print() returns at once and shows nothing.
        EXPECT_TRUE(WaitFor([&] { return Reports(station, "printed=5") == 1; }, 20s)) << "print() did not return";
        EXPECT_EQ(screen.WindowsOf(box.Proc().Pid()), std::vector<XWindow>{w}) << "the page opened a window";
    } else {
        EXPECT_TRUE(WaitFor([&] { return !Others(screen, box.Proc().Pid(), w).empty(); }, 20s))
            << "the page's alert() showed no box";
    }

    Close(c.How, screen, w, box.Proc());
    EXPECT_EQ(box.Proc().Wait(15s), 0) << "the window did not close";
}

const CloseCase kCloseCases[] = {
    {"print", CloseBy::CloseBox, "PrintCloseBox"},       {"print", CloseBy::AltF4, "PrintAltF4"},
    {"print", CloseBy::SkinButton, "PrintSkinButton"},   {"print", CloseBy::Terminate, "PrintTerminate"},
    {"dialogs", CloseBy::CloseBox, "AlertCloseBox"},     {"dialogs", CloseBy::AltF4, "AlertAltF4"},
    {"dialogs", CloseBy::SkinButton, "AlertSkinButton"}, {"dialogs", CloseBy::Terminate, "AlertTerminate"},
};
INSTANTIATE_TEST_SUITE_P(HostilePage, ClosingWhileThePageAsks, testing::ValuesIn(kCloseCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Script dialogs --------------------------------------------------------

TEST(HostilePage, ScriptDialogsAreMessageBoxesOverTheWindowAndTheirAnswersReachThePage)
{
    Station station("dialogs");
    MusicBox box(station.ProxyUrl());
    XServer screen;
    XWindow w = screen.WaitForWindow(box.Proc().Pid(), kCaption);
    ASSERT_NE(w, 0u) << box.Proc().Stderr();

    const struct {
        std::vector<const char*> Keys;
        std::string Answer;
    } steps[] = {
        {{"Return"}, "alert=undefined"},  {{"Return"}, "confirm1=true"},    {{"Escape"}, "confirm2=false"},
        {{"Return"}, "prompt1=默认"},     {{"9", "Return"}, "prompt2=9"},   {{"Escape"}, "prompt3=null"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Answer);
        std::vector<XWindow> boxes;
        ASSERT_TRUE(WaitFor(
            [&] {
                boxes = Others(screen, box.Proc().Pid(), w);
                return !boxes.empty();
            },
            20s))
            << "no message box";
        ASSERT_EQ(boxes.size(), 1u);
        const XWindow dialog = boxes.front();
        EXPECT_EQ(screen.Title(dialog), kTitle);
        EXPECT_EQ(screen.CardinalProperty(dialog, "WM_TRANSIENT_FOR"), std::vector<long>{static_cast<long>(w)})
            << "the box is not owned by the main window";
        const Rect main = screen.Geometry(w), d = screen.Geometry(dialog);
        EXPECT_TRUE(Inside({d.X + d.Width / 2, d.Y + d.Height / 2, 1, 1}, main))
            << "the box at " << Describe(d) << " is not over the window at " << Describe(main);

        screen.Focus(dialog);
        for (const char* key : step.Keys)
            screen.Key(key);
        EXPECT_TRUE(WaitFor([&] { return Reports(station, step.Answer) == 1; }, 10s)) << "the page got no answer";
        EXPECT_TRUE(WaitFor([&] { return Others(screen, box.Proc().Pid(), w) != std::vector<XWindow>{dialog}; }, 10s))
            << "the box stayed";
    }
    screen.RequestClose(w);
    EXPECT_EQ(box.Proc().Wait(15s), 0);
}

// ---- Downloads -------------------------------------------------------------

// Every file under Dir whose name starts with "song".
std::vector<std::string> Songs(const std::string& Dir)
{
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Dir))
        if (e.path().filename().string().rfind("song", 0) == 0)
            found.push_back(e.path().string());
    return found;
}

TEST(HostilePage, DownloadsTheUserDidNotClickAreCancelledAndAClickAsksOnceWhereToSave)
{
    Station station("download");
    // The user's Downloads folder, named by xdg-user-dirs in Chinese.
    TempDir config, place;
    const std::string downloads = place.Path() + "/下载";
    std::filesystem::create_directories(downloads);
    std::ofstream(config.Path() + "/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads << "\"\n";
    MusicBox box(station.ProxyUrl(), {{"XDG_CONFIG_HOME", config.Path()}});
    auto everywhere = [&] {
        std::vector<std::string> all;
        for (const std::string* dir : {&box.Home().Path(), &box.Tmp().Path(), &place.Path()})
            for (const std::string& f : Songs(*dir))
                all.push_back(f);
        return all;
    };

    XServer screen;
    XWindow w = screen.WaitForWindow(box.Proc().Pid(), kCaption);
    ASSERT_NE(w, 0u) << box.Proc().Stderr();
    ASSERT_TRUE(WaitFor([&] { return Reports(station, "scripted") == 1; }, 30s));

    // Thirteen downloads the page started by itself: no dialog, no file.
    EXPECT_FALSE(WaitFor([&] { return !Others(screen, box.Proc().Pid(), w).empty(); }, 4s))
        << "a save dialog opened for a download nobody clicked";
    EXPECT_TRUE(everywhere().empty());

    // A real click on the green link starts five downloads: one dialog.
    const Rect client = screen.Client(w);
    screen.Click(client.X + 300 - 140, client.Y + 150 - 48 + 52);
    ASSERT_TRUE(WaitFor([&] { return Reports(station, "clicked") == 1; }, 10s)) << "the click missed the link";
    std::vector<XWindow> dialogs;
    ASSERT_TRUE(WaitFor(
        [&] {
            dialogs = Others(screen, box.Proc().Pid(), w);
            return !dialogs.empty();
        },
        20s))
        << "no save dialog for the download the user clicked";
    EXPECT_FALSE(WaitFor([&] { return Others(screen, box.Proc().Pid(), w).size() > 1; }, 3s))
        << "several save dialogs at once" << [&] {
               std::string all;
               for (XWindow o : Others(screen, box.Proc().Pid(), w))
                   all += " '" + screen.Title(o) + "' " + Describe(screen.Geometry(o));
               return all;
           }();
    const XWindow chooser = dialogs.front();
    const Rect main = screen.Geometry(w), d = screen.Geometry(chooser);
    EXPECT_TRUE(Inside(d, main)) << "the dialog at " << Describe(d) << " is not over the window at "
                                 << Describe(main);
    EXPECT_EQ(screen.CardinalProperty(chooser, "WM_TRANSIENT_FOR"), std::vector<long>{static_cast<long>(w)});

    // Enter takes the suggested name in the Downloads folder.
    screen.Focus(chooser);
    screen.Key("Return");
    ASSERT_TRUE(WaitFor([&] { return Songs(downloads).size() == 1; }, 10s)) << "nothing saved in " << downloads;
    EXPECT_TRUE(WaitFor([&] { return Others(screen, box.Proc().Pid(), w).empty(); }, 10s));
    std::string saved;
    ASSERT_TRUE(WaitFor(
        [&] {
            std::ifstream in(Songs(downloads).front(), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            saved = s.str();
            return saved.size() == 68;
        },
        10s));
    EXPECT_EQ(saved.substr(0, 4), "MThd");
    EXPECT_EQ(everywhere().size(), 1u);

    // Another click, and the window closed while its dialog is open.
    screen.Click(client.X + 300 - 140, client.Y + 150 - 48 + 52);
    ASSERT_TRUE(WaitFor([&] { return !Others(screen, box.Proc().Pid(), w).empty(); }, 20s));
    screen.RequestClose(w);
    EXPECT_EQ(box.Proc().Wait(15s), 0);
    EXPECT_EQ(everywhere().size(), 1u);
}

// ---- A page that never stops ------------------------------------------------

struct BusyCase {
    const char* Page;
    const char* Report;
};

class BusyPage : public testing::TestWithParam<BusyCase> {};

TEST_P(BusyPage, EndsWithTheWindow)
{
    Station station(GetParam().Page);
    MusicBox box(station.ProxyUrl());
    XServer screen;
    XWindow w = screen.WaitForWindow(box.Proc().Pid(), kCaption);
    ASSERT_NE(w, 0u) << box.Proc().Stderr();
    ASSERT_TRUE(WaitFor([&] { return Reports(station, GetParam().Report) > 0; }, 30s));
    const std::vector<pid_t> engine = DescendantsOf(box.Proc().Pid());
    ASSERT_FALSE(engine.empty()) << "the web engine's processes were not found";

    screen.RequestClose(w);
    ASSERT_EQ(box.Proc().Wait(15s), 0);
    const auto exited = std::chrono::steady_clock::now();
    auto survivors = [&] {
        std::vector<pid_t> alive = GroupOf(box.Proc().Pid());
        for (pid_t p : engine)
            if (Alive(p) && std::find(alive.begin(), alive.end(), p) == alive.end())
                alive.push_back(p);
        return alive;
    };
    EXPECT_TRUE(WaitFor([&] { return survivors().empty(); }, 1s)) << [&] {
        std::string names;
        for (pid_t p : survivors())
            names += " " + std::to_string(p) + " (" + CommandOf(p) + ")";
        return "alive a second after the program ended:" + names;
    }();
    // For the record: how long the engine outlived the program.
    RecordProperty("engine_outlived_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - exited)
                                        .count()));
}

const BusyCase kBusyCases[] = {{"busy", "busy"}, {"huge", "parsing"}};
INSTANTIATE_TEST_SUITE_P(HostilePage, BusyPage, testing::ValuesIn(kBusyCases),
                         [](const auto& Info) { return std::string(Info.param.Page); });

// ---- Loads that fail --------------------------------------------------------

// The error page's colours.
constexpr Pixel kErrorBackground{255, 243, 214};
constexpr Pixel kRetryButton{46, 125, 50};

// The line the program lays over the crop's top while it waits to try the
// station again.
constexpr Pixel kStatusLine{93, 64, 55};

// How many pixels of that line the crop's top rows show.
int StatusLinePixels(const Image& Client)
{
    int n = 0;
    for (int y = 52; y < 52 + 40; ++y)
        for (int x = 0; x < 519; ++x)
            n += Client.At(x, y) == kStatusLine;
    return n;
}

struct ErrorPageSeen {
    int Background = 0, Text = 0;
    Rect Button;  // the retry button's bounding box in client coordinates
};

// What of the error page the crop (client rows 52 to 514) shows.
ErrorPageSeen LookAtCrop(const Image& Client)
{
    ErrorPageSeen seen;
    int left = Client.Width(), top = Client.Height(), right = -1, bottom = -1;
    for (int y = 52; y < 515; ++y)
        for (int x = 0; x < 519; ++x) {
            const Pixel p = Client.At(x, y);
            if (p == kErrorBackground)
                ++seen.Background;
            else if (p == kRetryButton) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            } else if (p.R < 140 && p.G < 140 && p.B < 140)
                ++seen.Text;
        }
    if (right >= 0)
        seen.Button = {left, top, right - left + 1, bottom - top + 1};
    return seen;
}

// Waits for the error page to fill the crop; returns what it shows.
ErrorPageSeen WaitForErrorPage(XServer& Screen, XWindow W, const std::string& Name)
{
    ErrorPageSeen seen;
    Image shot(1, 1);
    WaitFor(
        [&] {
            shot = Screen.Capture(Screen.Client(W));
            seen = LookAtCrop(shot);
            return seen.Background > 519 * 463 / 2 && seen.Button.Width > 0 && seen.Text > 300;
        },
        30s);
    shot.SavePpm("e2e-load-failed-" + Name + ".ppm");
    return seen;
}

void ExpectErrorPage(const ErrorPageSeen& Seen, const std::string& Name)
{
    EXPECT_GT(Seen.Background, 519 * 463 / 2) << "the crop does not show the error page; see e2e-load-failed-" << Name
                                              << ".ppm";
    EXPECT_GT(Seen.Text, 300) << "no text on the error page";
    const Rect b = Seen.Button;
    EXPECT_GE(b.Width, 60);
    EXPECT_GE(b.Height, 24);
    EXPECT_TRUE(Inside(b, {0, 52, 519, 463})) << "the button at " << Describe(b) << " is outside the crop";
    const Rect upgrade{264, 438, 90, 33};
    EXPECT_TRUE(b.X + b.Width <= upgrade.X || b.X >= upgrade.X + upgrade.Width || b.Y + b.Height <= upgrade.Y ||
                b.Y >= upgrade.Y + upgrade.Height)
        << "the button at " << Describe(b) << " lies under the upgrade button";
}

struct FailureCase {
    std::vector<std::string> Fixture;
    const char* Name;
};

class FailedLoad : public testing::TestWithParam<FailureCase> {};

TEST_P(FailedLoad, ShowsTheErrorInTheCropAndTheButtonTriesOnceMore)
{
    const FailureCase c = GetParam();
    Station station("coords", 0, c.Fixture);
    MusicBox box(station.ProxyUrl());
    XServer screen;
    XWindow w = screen.WaitForWindow(box.Proc().Pid(), kCaption);
    ASSERT_NE(w, 0u) << box.Proc().Stderr();
    screen.ParkPointer();

    const ErrorPageSeen seen = WaitForErrorPage(screen, w, c.Name);
    ExpectErrorPage(seen, c.Name);
    ASSERT_GT(seen.Button.Width, 0);

    // The program tries again by itself, a second after the first failure
    // and two after the second; the next try waits four seconds.
    ASSERT_TRUE(WaitFor([&] { return StationGets(station) >= 3; }, 15s)) << "the program did not try again";
    const int before = StationGets(station);
    EXPECT_EQ(before, 3) << "more tries than the schedule allows";
    ExpectErrorPage(WaitForErrorPage(screen, w, std::string(c.Name) + "-tried"), c.Name);

    // Meanwhile the button tries at once, once.
    const Rect client = screen.Client(w);
    screen.Click(client.X + seen.Button.X + seen.Button.Width / 2, client.Y + seen.Button.Y + seen.Button.Height / 2);
    EXPECT_TRUE(WaitFor([&] { return StationGets(station) == before + 1; }, 2s)) << "the button loaded nothing";
    EXPECT_FALSE(WaitFor([&] { return StationGets(station) > before + 1; }, 1500ms)) << "one press, several loads";
    screen.ParkPointer();
    ExpectErrorPage(WaitForErrorPage(screen, w, std::string(c.Name) + "-again"), c.Name);

    screen.RequestClose(w);
    EXPECT_EQ(box.Proc().Wait(15s), 0);
}

const FailureCase kFailures[] = {
    {{"--status", "500"}, "ServerError"},
    {{"--status", "404"}, "NotFound"},
    {{"--reset"}, "ConnectionReset"},
};
INSTANTIATE_TEST_SUITE_P(HostilePage, FailedLoad, testing::ValuesIn(kFailures),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(HostilePage, WithNoStationTheErrorShowsAndTheStationIsLoadedByItselfOnceItIsBack)
{
    const int port = FreePort();
    MusicBox box("http://127.0.0.1:" + std::to_string(port) + "/");
    XServer screen;
    XWindow w = screen.WaitForWindow(box.Proc().Pid(), kCaption);
    ASSERT_NE(w, 0u) << box.Proc().Stderr();
    screen.ParkPointer();
    const ErrorPageSeen seen = WaitForErrorPage(screen, w, "NoStation");
    ExpectErrorPage(seen, "NoStation");
    ASSERT_GT(seen.Button.Width, 0);
    EXPECT_EQ(screen.WindowsOf(box.Proc().Pid()), std::vector<XWindow>{w}) << "a second window appeared";

    // Across the crop's top, a line says that the program tries again.
    Image shot(1, 1);
    EXPECT_TRUE(WaitFor([&] { return StatusLinePixels(shot = screen.Capture(screen.Client(w))) > 519 * 20; }, 5s))
        << "no line over the error page";
    shot.SavePpm("e2e-no-station-line.ppm");

    // The station comes back, and is loaded on the next try of the
    // program's own; a page without a player is not tried again.
    Station station("coords", 0, {"--port", std::to_string(port)});
    EXPECT_TRUE(WaitFor([&] { return station.Painted(); }, 40s)) << "the station was not loaded again";
    EXPECT_TRUE(WaitFor([&] { return StatusLinePixels(screen.Capture(screen.Client(w))) == 0; }, 5s))
        << "the line stayed over the station";
    EXPECT_EQ(StationGets(station), 1);
    EXPECT_FALSE(WaitFor([&] { return StationGets(station) > 1; }, 12s)) << "loaded again while it showed";

    screen.RequestClose(w);
    EXPECT_EQ(box.Proc().Wait(15s), 0);
}

}  // namespace
