// The program on a Debian 12 or 13 machine as a new user gets it: a minimal
// system of the point release, with nothing upgraded and nothing installed
// by hand. README's command builds and shows it there; the Debian package
// installs there and is heard, its page process in the engine's sandbox;
// purging it leaves nothing of it.
#include <gtest/gtest.h>

#include <cstring>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FreshSystem.h"

using namespace e2e;
using namespace fresh;
namespace fs = std::filesystem;

namespace {

// The commit under test: FRESH_COMMIT, or the source tree's HEAD.
std::string CommitUnderTest()
{
    if (const char* c = std::getenv("FRESH_COMMIT"); c && *c)
        return c;
    TempDir out;
    Process git({"git", "-C", SOURCE_DIR, "rev-parse", "HEAD"}, {}, out.Path());
    EXPECT_EQ(git.Wait(30s), 0) << git.Stderr();
    std::string sha = git.Stdout();
    return sha.substr(0, sha.find('\n'));
}

// A binary PPM (P6) as an image.
Image ReadPpm(const std::string& Data)
{
    std::istringstream in(Data);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    if (magic != "P6" || w <= 0 || h <= 0 || max != 255)
        throw std::runtime_error("not a picture");
    Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char p[3];
            if (!in.read(reinterpret_cast<char*>(p), 3))
                throw std::runtime_error("the picture is cut short");
            image.Set(x, y, {p[0], p[1], p[2]});
        }
    return image;
}

// While it lives, this process makes its temporary folders in Dir.
class ScopedTempDir {
public:
    explicit ScopedTempDir(const std::string& Dir)
    {
        if (const char* old = std::getenv("TMPDIR"))
            old_ = old;
        setenv("TMPDIR", Dir.c_str(), 1);
    }
    ~ScopedTempDir()
    {
        if (old_)
            setenv("TMPDIR", old_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> old_;
};

// The system's release and the versions of Packages installed in it, for
// the test's output.
std::string Versions(FreshSystem& System, const std::string& Packages)
{
    return System
        .Run("echo \"Debian $(cat /etc/debian_version)\"; dpkg-query -W -f='${Package} ${Version}\\n' " + Packages +
                 " 2>/dev/null",
             60s)
        .Out;
}

// Skips the calling test (GTEST_SKIP returns from the function it is in).
#define SKIP_UNLESS_ROOT()                                                                          \
    do {                                                                                            \
        if (!CanMakeSystems())                                                                      \
            GTEST_SKIP() << "making a fresh system needs root (tools/dev test as root includes it)"; \
    } while (false)

// What the program says on standard error when the engine's sandbox cannot
// run; on a fresh system it must run.
const std::string kNoSandbox = "the web engine's sandbox cannot run here";

// A clean clone of the commit under test in the system's /root/src.
void CloneCommitUnderTest(FreshSystem& System)
{
    const std::string commit = CommitUnderTest();
    const std::string src = System.Root() + "/root/src";
    TempDir out;
    Process clone({"git", "clone", "--quiet", "--no-checkout", SOURCE_DIR, src}, {}, out.Path());
    ASSERT_EQ(clone.Wait(300s), 0) << clone.Stderr();
    Process checkout({"git", "-C", src, "checkout", "--quiet", "--detach", commit}, {}, out.Path());
    ASSERT_EQ(checkout.Wait(60s), 0) << checkout.Stderr();
    std::cout << "commit under test: " << commit << std::endl;
}

// README's first command, exactly as written, in the clone with no display:
// it installs what it needs, builds, shows the station against the local
// station with the page in the engine's sandbox, closes normally and keeps
// a picture that shows the window. Its log and picture are kept as Name.
void ReadmeRunShowsTheStation(FreshSystem& System, const std::string& Name)
{
    ASSERT_NO_FATAL_FAILURE(CloneCommitUnderTest(System));
    const auto run = System.Run("cd /root/src && tools/dev run", 2400s);
    const std::string log = run.Out + run.Err;
    const std::string versions = Versions(System, "libc6-dev g++ cmake libgtk-3-dev libwebkit2gtk-4.1-dev bubblewrap");
    std::cout << versions;
    std::ofstream(OutputPath(Name + ".log")) << log << versions;
    ASSERT_EQ(run.Code, 0) << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    EXPECT_NE(run.Out.find("The program closed normally."), std::string::npos) << run.Out;
    EXPECT_EQ(run.Err.find(kNoSandbox), std::string::npos) << run.Err;

    const std::string src = System.Root() + "/root/src";
    const std::string shot = src + "/build/screenshot.png";
    ASSERT_TRUE(fs::exists(shot)) << run.Out;
    fs::copy_file(shot, OutputPath(Name + ".png"), fs::copy_options::overwrite_existing);
    const auto ppm = System.Run("convert /root/src/build/screenshot.png -depth 8 ppm:-", 60s);
    ASSERT_EQ(ppm.Code, 0) << ppm.Err;
    const Image image = ReadPpm(ppm.Out);

    // The picture is the screen from (330, 140); the window's outer corner
    // is at (355, 159), its client area inside the skin's frame, the view's
    // 519 x 463 from client row 52. The demo station's visible part has a
    // 3-pixel pink border: it lies exactly along the view's four edges.
    const int left = 355 - 330 + kFrameLeft, top = 159 - 140 + kTitleHeight + 52;
    const int right = left + 518, bottom = top + 462;
    const Pixel pink{0xf2, 0x9c, 0xb8};
    for (int i = 0; i < 3; ++i)
        for (int along : {60, 200, 400}) {
            EXPECT_EQ(image.At(left + i, top + along), pink) << "left edge, column " << i;
            EXPECT_EQ(image.At(right - i, top + along), pink) << "right edge, column " << i;
            EXPECT_EQ(image.At(left + along, top + i), pink) << "top edge, row " << i;
            EXPECT_EQ(image.At(left + along, bottom - i), pink) << "bottom edge, row " << i;
        }
    // Inside the border, the page; outside the view, the frame and the
    // button row, not the page's border.
    EXPECT_NE(image.At(left + 3, top + 200), pink);
    EXPECT_NE(image.At(left - 1, top + 200), pink);
    EXPECT_NE(image.At(right + 1, top + 200), pink);
    EXPECT_NE(image.At(left + 200, top - 1), pink);
    // Left of the window, the bare screen.
    EXPECT_EQ(image.At(355 - 330 - 2, top), (Pixel{0, 0, 0}));
}

}  // namespace

// README's first command on a fresh Debian of this machine's release.
TEST(FreshSystem, ReadmeRunBuildsAndShowsTheStation)
{
    SKIP_UNLESS_ROOT();
    FreshSystem system;
    ReadmeRunShowsTheStation(system, "fresh-readme-run");
}

// Processes that see a fresh system mounted where the tests mount it.
std::vector<pid_t> ProcessesSeeingFreshSystems()
{
    std::vector<pid_t> found;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (ReadFile(e.path().string() + "/mountinfo").find(FRESH_ROOT) != std::string::npos)
            found.push_back(std::stoi(name));
    }
    return found;
}

// A test killed while its fresh system installs packages leaves no process
// of the system, no mount and no file of it. (Its temporary folders, here
// in the outer test's own, stay, as those of any killed test do.)
TEST(FreshSystem, KilledTestLeavesNoProcessMountOrFile)
{
    SKIP_UNLESS_ROOT();
    TempDir tmp;
    Process test({"/proc/self/exe", "--gtest_filter=FreshSystem.ReadmeRunBuildsAndShowsTheStation"},
                 {{"TMPDIR", tmp.Path()}}, tmp.Path());
    std::vector<pid_t> system;  // the test's processes, the system's among them
    const auto installing = [&] {
        system = DescendantsOf(test.Pid());
        for (pid_t p : system)
            if (CommandOf(p) == "apt-get")
                return true;
        return false;
    };
    ASSERT_TRUE(WaitFor(installing, 600s)) << test.Stdout() << test.Stderr();
    ASSERT_FALSE(ProcessesSeeingFreshSystems().empty());
    ASSERT_EQ(kill(test.Pid(), SIGKILL), 0);
    EXPECT_EQ(test.Wait(10s), 128 + SIGKILL);

    const auto left = [&] {
        std::vector<std::string> alive;
        for (pid_t p : system)
            if (Alive(p))
                alive.push_back(std::to_string(p) + " " + CommandOf(p));
        return alive;
    };
    EXPECT_TRUE(WaitFor([&] { return left().empty(); }, 30s)) << testing::PrintToString(left());
    EXPECT_TRUE(WaitFor([] { return ProcessesSeeingFreshSystems().empty(); }, 30s))
        << testing::PrintToString(ProcessesSeeingFreshSystems());
    EXPECT_TRUE(fs::is_empty(FRESH_ROOT));
}

namespace {

struct Install {
    const char* Name;
    const char* Options;  // for apt install
    friend void PrintTo(const Install& I, std::ostream* Out) { *Out << I.Name; }
};

struct Page {
    const char* Name;
    double Tone;  // Hz, as tools/station_fixture.py encodes it
};

// The pages whose decoders the package must bring itself: the MP3 stream,
// and AAC as an ADTS stream and as fragmented MP4 through Media Source
// Extensions.
constexpr Page kPages[] = {{"mp3", 660}, {"aac", 1100}, {"mse", 1320}};

class FreshPackage : public testing::TestWithParam<Install> {};

// The package Deb (a file of this machine) installed with apt into System
// with Options: the installed program plays every kind of stream, heard on a
// sound server of the test's own, with its page process in the engine's
// sandbox; apt purge then leaves none of its files. The install's log is
// kept as Name.
void InstalledIsHeardAndPurgedWithoutTrace(FreshSystem& System, const std::string& Deb, const char* Options,
                                           const std::string& Name)
{
    const std::string file = fs::path(Deb).filename().string();
    fs::copy_file(Deb, System.Root() + "/root/" + file);
    const auto install = System.Run(std::string("cd /root && apt-get update -qq && apt install -y -q ") + Options +
                                        " ./" + file,
                                    1800s, {{"DEBIAN_FRONTEND", "noninteractive"}});
    const std::string versions =
        Versions(System, "libc6 libwebkit2gtk-4.1-0 bubblewrap gstreamer1.0-plugins-good gstreamer1.0-libav");
    std::cout << versions;
    std::ofstream(OutputPath(Name + ".log")) << install.Out << install.Err << versions;
    ASSERT_EQ(install.Code, 0) << install.Err;

    // The folders the program and its servers share (homes, the sound
    // server's socket) are made in one folder seen inside as outside; the
    // system keeps its own /tmp.
    TempDir shared;
    System.Share(shared.Path());
    // The test's X server's socket and session bus, seen inside at their
    // own paths as on a desktop (the sandboxed page process reaches them
    // through those files alone). The socket itself, not the folder: an X
    // server of another test that runs where this one's lock file cannot be
    // seen may take the name of this one's socket in the folder.
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && display[0] == ':') << (display ? display : "no DISPLAY");
    System.ShareFile("/tmp/.X11-unix/X" + std::string(display + 1, std::strspn(display + 1, "0123456789")));
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string bus = address ? address : "";
    ASSERT_EQ(bus.rfind("unix:path=", 0), 0u) << bus;
    System.Share(fs::path(bus.substr(10, bus.find(',') - 10)).parent_path().string());
    const std::string program = System.Launcher("/usr/bin/rurive-musicbox");
    for (const Page& page : kPages) {
        ScopedTempDir inShared(shared.Path());
        SCOPED_TRACE(page.Name);
        SoundServer sound;
        Station station(page.Name);
        MusicBox box(station.ProxyUrl(), sound.Env(), program);
        XServer screen;
        const XWindow window = screen.WaitForWindow(box.Proc().Pid(), kCaption, 60s);
        ASSERT_NE(window, 0u) << box.Proc().Stderr();
        EXPECT_TRUE(sound.WaitForTone(page.Tone, 40s))
            << "player events: " << testing::PrintToString(station.PlayerEvents()) << "\n" << box.Proc().Stderr();
        const auto web = DescendantsNamed(box.Proc().Pid(), "WebKitWebProcess");
        ASSERT_EQ(web.size(), 1u);
        EXPECT_NE(NamespaceOf(web.front(), "mnt"), NamespaceOf(box.Proc().Pid(), "mnt")) << "not in the sandbox";
        screen.RequestClose(window);
        EXPECT_EQ(box.Proc().Wait(20s), 0);
        EXPECT_EQ(box.Proc().Stderr().find(kNoSandbox), std::string::npos) << box.Proc().Stderr();
    }

    // Every file the package installed is gone after the purge.
    const auto listed = System.Run("dpkg-query -L rurive-musicbox", 60s);
    ASSERT_EQ(listed.Code, 0) << listed.Err;
    std::vector<std::string> files;
    std::istringstream lines(listed.Out);
    for (std::string path; std::getline(lines, path);)
        if (fs::is_regular_file(System.Root() + path) || fs::is_symlink(System.Root() + path))
            files.push_back(path);
    ASSERT_FALSE(files.empty());
    const auto purge = System.Run("apt purge -y -q rurive-musicbox", 600s, {{"DEBIAN_FRONTEND", "noninteractive"}});
    ASSERT_EQ(purge.Code, 0) << purge.Err;
    for (const auto& path : files)
        EXPECT_FALSE(fs::exists(fs::symlink_status(System.Root() + path))) << path << " is left";
    EXPECT_FALSE(fs::exists(System.Root() + "/usr/share/doc/rurive-musicbox"));
    EXPECT_NE(System.Run("dpkg-query -W -f='${Status}' rurive-musicbox | grep -q installed", 60s).Code, 0);
}

// The one .deb in Dir.
std::string DebIn(const std::string& Dir)
{
    for (const auto& e : fs::directory_iterator(Dir))
        if (e.path().extension() == ".deb")
            return e.path().string();
    return {};
}

}  // namespace

// The Debian package that README's package command builds here, installed
// into a fresh Debian of this machine's release, with and without the
// packages it recommends.
TEST_P(FreshPackage, InstalledProgramIsHeardAndPurgedWithoutTrace)
{
    SKIP_UNLESS_ROOT();
    TempDir package;
    {
        TempDir out;
        Process cpack({"cpack", "--config", CPACK_CONFIG, "-B", package.Path()}, {}, out.Path());
        ASSERT_EQ(cpack.Wait(600s), 0) << cpack.Stdout() << cpack.Stderr();
    }
    const std::string deb = DebIn(package.Path());
    ASSERT_FALSE(deb.empty());
    FreshSystem system;
    InstalledIsHeardAndPurgedWithoutTrace(system, deb, GetParam().Options,
                                          std::string("fresh-package-") + GetParam().Name);
}

INSTANTIATE_TEST_SUITE_P(Apt, FreshPackage,
                         testing::Values(Install{"WithRecommends", ""},
                                         Install{"WithoutRecommends", "--no-install-recommends"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Debian 13, the stable release (this machine may run the one before):
// README's first command builds and shows the station on a fresh system of
// it; the package README's package command then builds there installs into
// another fresh one without the packages it recommends, is heard and purged.
TEST(FreshDebian13, ReadmeRunThenItsPackageIsHeardAndPurged)
{
    SKIP_UNLESS_ROOT();
    TempDir package;
    {
        FreshSystem system("trixie");
        ASSERT_NO_FATAL_FAILURE(ReadmeRunShowsTheStation(system, "fresh13-readme-run"));
        const auto built = system.Run("cd /root/src && cmake --build build --target package", 1200s);
        std::ofstream(OutputPath("fresh13-package-build.log")) << built.Out << built.Err;
        ASSERT_EQ(built.Code, 0) << built.Out.substr(built.Out.size() > 4000 ? built.Out.size() - 4000 : 0)
                                 << built.Err;
        const std::string deb = DebIn(system.Root() + "/root/src/build");
        ASSERT_FALSE(deb.empty());
        fs::copy_file(deb, package.Path() + "/" + fs::path(deb).filename().string());
    }
    FreshSystem system("trixie");
    InstalledIsHeardAndPurgedWithoutTrace(system, DebIn(package.Path()), "--no-install-recommends",
                                          "fresh13-package");
}
