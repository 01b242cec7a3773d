#include "Xvfb.h"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

namespace {

int guard = -1;  // the pipe to the guard; it ends with this process

void StartGuard()
{
    int fds[2];
    if (guard >= 0 || pipe2(fds, O_CLOEXEC) != 0)
        return;
    const pid_t pid = fork();
    if (pid == 0) {
        // A group of its own, and none of the test's output held open.
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDWR);
        for (int fd : {0, 1, 2})
            dup2(null, fd);
        close(fds[1]);
        std::set<pid_t> groups;
        pid_t g;
        while (read(fds[0], &g, sizeof g) == sizeof g) {
            if (g > 0)
                groups.insert(g);
            else
                groups.erase(-g);
        }
        for (pid_t left : groups)
            kill(-left, SIGKILL);
        _exit(0);
    }
    close(fds[0]);
    if (pid < 0)
        close(fds[1]);
    else
        guard = fds[1];
}

void Tell(pid_t Value)
{
    if (guard >= 0 && write(guard, &Value, sizeof Value) != sizeof Value) {
        // The guard is gone; nothing more to tell it.
    }
}

// Starts Argv in a process group of its own, watched by the guard. "{fd}"
// in an argument stands for the write end of a pipe the process reports
// on; the read end comes back in Report.
pid_t StartReporting(const std::vector<std::string>& Argv, int& Report)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        close(fds[0]);
        // None of the test's output held open, and none of its noise.
        const int null = open("/dev/null", O_RDWR);
        for (int fd : {0, 1, 2})
            dup2(null, fd);
        std::vector<std::string> args = Argv;
        for (std::string& a : args)
            if (a.find("{fd}") != std::string::npos)
                a.replace(a.find("{fd}"), 4, std::to_string(fds[1]));
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    setpgid(pid, pid);
    WatchGroup(pid);
    Report = fds[0];
    return pid;
}

// The first line the process writes to Report; empty if it writes none.
std::string FirstLine(int Report)
{
    std::string line;
    char c;
    while (read(Report, &c, 1) == 1 && c != '\n')
        line += c;
    close(Report);
    return line;
}

void Stop(pid_t& Pid)
{
    if (Pid > 0) {
        kill(Pid, SIGTERM);
        waitpid(Pid, nullptr, 0);
        ForgetGroup(Pid);
    }
    Pid = -1;
}

// Starts Xvfb with one screen of Geometry ("WxHxDepth"); its display name
// (":N") once it accepts connections, or an empty name when it did not start.
//
// Xvfb left to choose takes the first display whose abstract socket is free
// and replaces that display's socket file in /tmp/.X11-unix. Abstract sockets
// belong to a network namespace, and some tests run in one of their own:
// there another test's server is unseen, and its socket file, through which
// the sandboxed page process and a test's system of its own reach it, would
// be taken. So the number is chosen here as one no server answers on by
// either name, under a lock every test process of the machine shares (the
// socket folder itself), held until the new server answers.
std::string StartXvfb(const std::string& Geometry, pid_t& Pid)
{
    StartGuard();
    const char* folder = "/tmp/.X11-unix";
    if (mkdir(folder, 01777) == 0)
        chmod(folder, 01777);
    const int lock = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock >= 0)
        flock(lock, LOCK_EX);
    std::string display;
    // A few numbers taken unseen at the most, or an X server that cannot start.
    for (int n = 0, tries = 0; n < 1000 && display.empty() && tries < 8; ++n) {
        const std::string number = std::to_string(n), file = std::string(folder) + "/X" + number;
        if (XServerAnswers(file) || XServerAnswers("@" + file))
            continue;
        ++tries;
        int report = -1;
        // Xvfb writes the display number once it accepts connections; it
        // ends instead when another server has the number where this
        // process cannot see it (its lock file, another namespace's socket).
        Pid = StartReporting({"Xvfb", ":" + number, "-displayfd", "{fd}", "-screen", "0", Geometry, "-nolisten",
                              "tcp", "-noreset"},
                             report);
        if (Pid <= 0)
            break;
        if (FirstLine(report) == number)
            display = ":" + number;
        else
            Stop(Pid);
    }
    if (lock >= 0)
        close(lock);
    return display;
}

}  // namespace

bool XServerAnswers(const std::string& Path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, Path.data(), std::min(Path.size(), sizeof address.sun_path - 1));
    if (Path[0] == '@')
        address.sun_path[0] = '\0';
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + std::min(Path.size(), sizeof address.sun_path - 1));
    const bool answers = s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&address), length) == 0;
    if (s >= 0)
        close(s);
    return answers;
}

void WatchGroup(pid_t Pgrp)
{
    if (Pgrp > 0)
        Tell(Pgrp);
}

void ForgetGroup(pid_t Pgrp)
{
    if (Pgrp > 0)
        Tell(-Pgrp);
}

void XvfbEnvironment::SetUp()
{
    const std::string display = StartXvfb("2400x2100x24", pid_);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    setenv("DISPLAY", display.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus here

    int report = -1;
    std::string dir = (std::filesystem::temp_directory_path() / "rurive-bus-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    busDir_ = dir;
    bus_ = StartReporting({"dbus-daemon", "--config-file=" SESSION_BUS_CONFIG, "--address=unix:path=" + dir + "/bus",
                           "--nofork", "--nopidfile", "--print-address={fd}"},
                          report);
    ASSERT_GT(bus_, 0);
    const std::string address = FirstLine(report);
    ASSERT_FALSE(address.empty()) << "the session bus did not start";
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    // A system bus of the tests' own, alike: what the programs hear there
    // (logind's sleep and wake) is what the tests say, never the machine's.
    systemBus_ = StartReporting({"dbus-daemon", "--config-file=" SESSION_BUS_CONFIG,
                                 "--address=unix:path=" + dir + "/system", "--nofork", "--nopidfile",
                                 "--print-address={fd}"},
                                report);
    ASSERT_GT(systemBus_, 0);
    const std::string system = FirstLine(report);
    ASSERT_FALSE(system.empty()) << "the system bus did not start";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", system.c_str(), 1);
}

void XvfbEnvironment::TearDown()
{
    Stop(systemBus_);
    Stop(bus_);
    if (!busDir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(busDir_, ignored);
    }
    Stop(pid_);
}

VirtualScreen::VirtualScreen(int Width, int Height)
{
    const char* previous = std::getenv("DISPLAY");
    previous_ = previous ? previous : "";
    const std::string display = StartXvfb(std::to_string(Width) + "x" + std::to_string(Height) + "x24", pid_);
    if (display.empty()) {
        Stop(pid_);
        throw std::runtime_error("Xvfb did not start");
    }
    setenv("DISPLAY", display.c_str(), 1);
}

VirtualScreen::~VirtualScreen()
{
    Stop(pid_);
    if (previous_.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", previous_.c_str(), 1);
}
