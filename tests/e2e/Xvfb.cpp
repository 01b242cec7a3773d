#include "Xvfb.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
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

}  // namespace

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

namespace {

// Starts Xvfb with one screen of Geometry ("WxHxDepth") in a process group of
// its own, watched by the guard; its display name (":N") once it accepts
// connections, or an empty name when it did not start.
std::string StartXvfb(const std::string& Geometry, pid_t& Pid)
{
    StartGuard();
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    Pid = fork();
    if (Pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return "";
    }
    if (Pid == 0) {
        setpgid(0, 0);
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", Geometry.c_str(), "-nolisten", "tcp",
               "-noreset", nullptr);
        _exit(127);
    }
    setpgid(Pid, Pid);
    WatchGroup(Pid);
    close(fds[1]);
    // Xvfb writes the display number it took once it accepts connections.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    return number.empty() ? "" : ":" + number;
}

void StopXvfb(pid_t Pid)
{
    if (Pid > 0) {
        kill(Pid, SIGTERM);
        waitpid(Pid, nullptr, 0);
        ForgetGroup(Pid);
    }
}

}  // namespace

void XvfbEnvironment::SetUp()
{
    const std::string display = StartXvfb("2400x2100x24", pid_);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    setenv("DISPLAY", display.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus here
}

void XvfbEnvironment::TearDown()
{
    StopXvfb(pid_);
}

VirtualScreen::VirtualScreen(int Width, int Height)
{
    const char* previous = std::getenv("DISPLAY");
    previous_ = previous ? previous : "";
    const std::string display = StartXvfb(std::to_string(Width) + "x" + std::to_string(Height) + "x24", pid_);
    if (display.empty()) {
        StopXvfb(pid_);
        throw std::runtime_error("Xvfb did not start");
    }
    setenv("DISPLAY", display.c_str(), 1);
}

VirtualScreen::~VirtualScreen()
{
    StopXvfb(pid_);
    if (previous_.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", previous_.c_str(), 1);
}
