// The program on a Debian 12 machine as a new user gets it: a minimal
// system of the point release, with nothing upgraded and nothing installed
// by hand. README's command builds and shows it there; the Debian package
// installs there and is heard; purging it leaves nothing of it.
#include <gtest/gtest.h>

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

void SkipUnlessRoot()
{
    if (!CanMakeSystems())
        GTEST_SKIP() << "making a fresh system needs root (tools/dev test as root includes it)";
}

}  // namespace

// README's first command, exactly as written, in a clean clone on a fresh
// system with no display: it installs what it needs, builds, shows the
// station against the local station, closes normally and keeps a picture
// that shows the window.
TEST(FreshSystem, ReadmeRunBuildsAndShowsTheStation)
{
    SkipUnlessRoot();
    FreshSystem system;
    const std::string commit = CommitUnderTest();
    const std::string src = system.Root() + "/root/src";
    {
        TempDir out;
        Process clone({"git", "clone", "--quiet", "--no-checkout", SOURCE_DIR, src}, {}, out.Path());
        ASSERT_EQ(clone.Wait(300s), 0) << clone.Stderr();
        Process checkout({"git", "-C", src, "checkout", "--quiet", "--detach", commit}, {}, out.Path());
        ASSERT_EQ(checkout.Wait(60s), 0) << checkout.Stderr();
    }
    std::cout << "commit under test: " << commit << std::endl;

    const auto run = system.Run("cd /root/src && tools/dev run", 2400s);
    const std::string log = run.Out + run.Err;
    const std::string versions = Versions(system, "libc6-dev g++ cmake libgtk-3-dev libwebkit2gtk-4.1-dev");
    std::cout << versions;
    std::ofstream(OutputPath("fresh-readme-run.log")) << log << versions;
    ASSERT_EQ(run.Code, 0) << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    EXPECT_NE(run.Out.find("The program closed normally."), std::string::npos) << run.Out;

    const std::string shot = src + "/build/screenshot.png";
    ASSERT_TRUE(fs::exists(shot)) << run.Out;
    fs::copy_file(shot, OutputPath("fresh-readme-run.png"), fs::copy_options::overwrite_existing);
    const auto ppm = system.Run("convert /root/src/build/screenshot.png -depth 8 ppm:-", 60s);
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
    SkipUnlessRoot();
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

}  // namespace

// The Debian package that README's package command builds, installed with
// apt into a fresh system, with and without the packages it recommends:
// the installed program plays every kind of stream, heard on a sound server
// of the test's own; apt purge then leaves none of its files.
TEST_P(FreshPackage, InstalledProgramIsHeardAndPurgedWithoutTrace)
{
    SkipUnlessRoot();
    TempDir package;
    {
        TempDir out;
        Process cpack({"cpack", "--config", CPACK_CONFIG, "-B", package.Path()}, {}, out.Path());
        ASSERT_EQ(cpack.Wait(600s), 0) << cpack.Stdout() << cpack.Stderr();
    }
    std::string deb;
    for (const auto& e : fs::directory_iterator(package.Path()))
        if (e.path().extension() == ".deb")
            deb = e.path().string();
    ASSERT_FALSE(deb.empty());

    FreshSystem system;
    fs::copy_file(deb, system.Root() + "/root/" + fs::path(deb).filename().string());
    const auto install = system.Run(std::string("cd /root && apt-get update -qq && apt install -y -q ") + GetParam().Options +
                                        " ./" + fs::path(deb).filename().string(),
                                    1800s, {{"DEBIAN_FRONTEND", "noninteractive"}});
    const std::string versions =
        Versions(system, "libc6 libwebkit2gtk-4.1-0 gstreamer1.0-plugins-good gstreamer1.0-libav");
    std::cout << versions;
    std::ofstream(OutputPath(std::string("fresh-package-") + GetParam().Name + ".log"))
        << install.Out << install.Err << versions;
    ASSERT_EQ(install.Code, 0) << install.Err;

    // The folders the program and its servers share (homes, the sound
    // server's socket) are made in one folder seen inside as outside; the
    // system keeps its own /tmp.
    TempDir shared;
    system.Share(shared.Path());
    const std::string program = system.Launcher("/usr/bin/rurive-musicbox");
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
        screen.RequestClose(window);
        EXPECT_EQ(box.Proc().Wait(20s), 0);
    }

    // Every file the package installed is gone after the purge.
    const auto listed = system.Run("dpkg-query -L rurive-musicbox", 60s);
    ASSERT_EQ(listed.Code, 0) << listed.Err;
    std::vector<std::string> files;
    std::istringstream lines(listed.Out);
    for (std::string path; std::getline(lines, path);)
        if (fs::is_regular_file(system.Root() + path) || fs::is_symlink(system.Root() + path))
            files.push_back(path);
    ASSERT_FALSE(files.empty());
    const auto purge = system.Run("apt purge -y -q rurive-musicbox", 600s, {{"DEBIAN_FRONTEND", "noninteractive"}});
    ASSERT_EQ(purge.Code, 0) << purge.Err;
    for (const auto& path : files)
        EXPECT_FALSE(fs::exists(fs::symlink_status(system.Root() + path))) << path << " is left";
    EXPECT_FALSE(fs::exists(system.Root() + "/usr/share/doc/rurive-musicbox"));
    EXPECT_NE(system.Run("dpkg-query -W -f='${Status}' rurive-musicbox | grep -q installed", 60s).Code, 0);
}

INSTANTIATE_TEST_SUITE_P(Apt, FreshPackage,
                         testing::Values(Install{"WithRecommends", ""},
                                         Install{"WithoutRecommends", "--no-install-recommends"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });
