// The page comes from the open network: its process runs in the web
// engine's sandbox, seen here from outside; where the sandbox cannot run,
// the program says so and plays without it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Harness.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

constexpr auto kFirstSound = 40s;
const std::string kNotice = "the web engine's sandbox cannot run here";

// A variable of a process's environment as it was started.
std::string EnvironmentOf(pid_t Pid, const std::string& Name)
{
    const std::string environ = ReadFile("/proc/" + std::to_string(Pid) + "/environ");
    const std::string key = Name + "=";
    for (size_t at = 0; at < environ.size(); at = environ.find('\0', at) + 1) {
        if (environ.compare(at, key.size(), key) == 0)
            return environ.substr(at + key.size(), environ.find('\0', at) - at - key.size());
        if (environ.find('\0', at) == std::string::npos)
            break;
    }
    return {};
}

// What Path is, seen from inside Pid's mount namespace.
std::optional<struct stat> StatInside(pid_t Pid, const std::string& Path)
{
    struct stat s {};
    if (stat(("/proc/" + std::to_string(Pid) + "/root" + Path).c_str(), &s) != 0)
        return std::nullopt;
    return s;
}

size_t Count(const std::string& Text, const std::string& Part)
{
    size_t n = 0;
    for (size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1))
        ++n;
    return n;
}

}  // namespace

// While the station plays, its page process lives in namespaces of its own
// (mounts, processes, network): a file in the user's home is not there, nor
// the user's session bus; its bus address leads to the engine's filtering
// proxy instead. The same checks on the program's own process see both.
TEST(Sandbox, PageProcessIsConfined)
{
    Playing p("mp3");
    ASSERT_NE(p.window, 0u) << p.box.Proc().Stderr();
    ASSERT_TRUE(p.sound.WaitForTone(660, kFirstSound)) << p.box.Proc().Stderr();
    const pid_t program = p.box.Proc().Pid();
    const pid_t web = p.Helper("WebKitWebProcess");
    ASSERT_NE(web, 0);

    EXPECT_NE(NamespaceOf(web, "mnt"), NamespaceOf(program, "mnt"));
    EXPECT_NE(NamespaceOf(web, "pid"), NamespaceOf(program, "pid"));
    EXPECT_NE(NamespaceOf(web, "net"), NamespaceOf(program, "net"));

    const std::string secret = p.box.Home().Path() + "/letters.txt";
    std::ofstream(secret) << "the user's own\n";
    EXPECT_TRUE(StatInside(program, secret));
    EXPECT_FALSE(StatInside(web, secret)) << secret << " is visible to the page";

    // The page process's bus address leads to a socket that the engine's
    // proxy (xdg-dbus-proxy, the program's child) serves from the program's
    // runtime folder; the user's bus is not there at its own path.
    const std::string address = EnvironmentOf(program, "DBUS_SESSION_BUS_ADDRESS");
    const std::string pageAddress = EnvironmentOf(web, "DBUS_SESSION_BUS_ADDRESS");
    ASSERT_EQ(address.rfind("unix:path=", 0), 0u) << address;
    ASSERT_EQ(pageAddress.rfind("unix:path=", 0), 0u) << pageAddress;
    EXPECT_NE(pageAddress, address);
    const auto pathOf = [](const std::string& A) { return A.substr(10, A.find(',') - 10); };
    EXPECT_TRUE(StatInside(program, pathOf(address)));
    EXPECT_FALSE(StatInside(web, pathOf(address))) << "the user's bus is visible to the page";
    const auto inside = StatInside(web, pathOf(pageAddress));
    ASSERT_TRUE(inside) << pageAddress;
    EXPECT_TRUE(S_ISSOCK(inside->st_mode));
    bool served = false;
    std::string seen;
    std::error_code e;
    for (const auto& f : fs::directory_iterator(EnvironmentOf(program, "XDG_RUNTIME_DIR") + "/webkitgtk", e)) {
        struct stat s {};
        seen += f.path().filename().string() + " ";
        if (stat(f.path().c_str(), &s) == 0 && S_ISSOCK(s.st_mode))
            served = served || (s.st_dev == inside->st_dev && s.st_ino == inside->st_ino);
    }
    EXPECT_TRUE(served) << "the page's bus is none of the engine's proxy sockets: " << seen;
    bool proxyRuns = false;
    for (pid_t d : DescendantsOf(program))
        proxyRuns = proxyRuns || CommandOf(d) == "xdg-dbus-proxy";
    EXPECT_TRUE(proxyRuns);

    EXPECT_EQ(Count(p.box.Proc().Stderr(), kNotice), 0u) << p.box.Proc().Stderr();
    EXPECT_EQ(p.Close(), 0);
}

namespace {

struct Obstacle {
    const char* Name;
    // A mount made in a mount namespace of the program's own before it
    // starts ($0: the stand-in), if any.
    const char* Mount;
    const char* StandIn;  // the stand-in file's content
    mode_t Mode;
    const char* Bus;      // DBUS_SESSION_BUS_ADDRESS under the test's folder, if given
    const char* Reason;   // what the program's notice gives as the cause
    friend void PrintTo(const Obstacle& O, std::ostream* Out) { *Out << O.Name; }
};

// What a kernel without unprivileged user namespaces makes bubblewrap say,
// a bubblewrap that cannot be run at all, an X display reached by its
// abstract socket alone (its socket file hidden, as from inside a chroot),
// and a session bus address whose socket is not there (a stale address, or
// one from outside a chroot): the engine's page process or bus proxy could
// not start.
constexpr const char* kOverBubblewrap = "mount --bind \"$0\" /usr/bin/bwrap";
constexpr Obstacle kObstacles[] = {
    {"Refused", kOverBubblewrap, "#!/bin/sh\necho 'bwrap: setting up uid map: Permission denied' >&2\nexit 1\n",
     0755, nullptr, "bwrap: setting up uid map: Permission denied"},
    {"NotExecutable", kOverBubblewrap, "", 0644, nullptr, "Permission denied"},
    {"DisplaySocketHidden", "mount -t tmpfs none /tmp/.X11-unix", "", 0644, nullptr, "/tmp/.X11-unix/X"},
    {"SessionBusGone", nullptr, "", 0, "gone/bus", "gone/bus"},
};

class SandboxCannotRun : public testing::TestWithParam<Obstacle> {};

}  // namespace

// The program runs where the sandbox cannot: bubblewrap, at the path the
// engine runs it from, fails (a mount namespace of the program's own, with
// a stand-in bound over it), or the sandboxed page process could not reach
// the display or the engine's bus proxy could not start. It says so once on
// standard error, and the station is seen and heard without the sandbox, the
// page process in the program's namespace.
TEST_P(SandboxCannotRun, SaysSoOnceAndPlaysUnsandboxed)
{
    if (GetParam().Mount && geteuid() != 0)
        GTEST_SKIP() << "a mount namespace of the program's own needs root";
    TempDir dir;
    std::string program = PROGRAM;
    if (GetParam().Mount) {
        const std::string standIn = dir.Path() + "/bwrap";
        std::ofstream(standIn) << GetParam().StandIn;
        ASSERT_EQ(chmod(standIn.c_str(), GetParam().Mode), 0);
        program = dir.Path() + "/launch";
        std::ofstream(program) << "#!/bin/sh\nexec unshare --mount --propagation private sh -c '"
                               << GetParam().Mount << " && exec \"$1\"' '" << standIn << "' '" << PROGRAM << "'\n";
        ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    }

    SoundServer sound;
    Station station("mp3");
    auto env = sound.Env();
    if (GetParam().Bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + dir.Path() + "/" + GetParam().Bus;
    MusicBox box(station.ProxyUrl(), env, program);
    XServer screen;
    const XWindow window = screen.WaitForWindow(box.Proc().Pid(), kCaption);
    ASSERT_NE(window, 0u) << box.Proc().Stderr();
    EXPECT_TRUE(sound.WaitForTone(660, kFirstSound))
        << "player events: " << testing::PrintToString(station.PlayerEvents()) << "\n" << box.Proc().Stderr();
    EXPECT_TRUE(station.Painted());

    const std::string err = box.Proc().Stderr();
    EXPECT_EQ(Count(err, kNotice), 1u) << err;
    EXPECT_NE(err.find(GetParam().Reason), std::string::npos) << err;
    std::vector<pid_t> web;
    ASSERT_TRUE(WaitFor([&] { return (web = DescendantsNamed(box.Proc().Pid(), "WebKitWebProcess")).size() == 1; },
                        20s));
    EXPECT_EQ(NamespaceOf(web.front(), "mnt"), NamespaceOf(box.Proc().Pid(), "mnt"));

    screen.RequestClose(window);
    EXPECT_EQ(box.Proc().Wait(20s), 0);
    EXPECT_EQ(Count(box.Proc().Stderr(), kNotice), 1u);
}

INSTANTIATE_TEST_SUITE_P(Bubblewrap, SandboxCannotRun, testing::ValuesIn(kObstacles),
                         [](const auto& Info) { return std::string(Info.param.Name); });
