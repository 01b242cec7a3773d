// The GTK backend's system watch in a network of the test's own: the tests
// run in a network namespace of their own (inside a user namespace where
// they are not root), and there take the loopback and a route out up and
// down as a network comes and goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/route.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include <glib.h>

#include "platform/Backend.h"

namespace {

bool isolated = false;

bool WriteFile(const char* Path, const std::string& Text)
{
    const int fd = open(Path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool written = write(fd, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
    close(fd);
    return written;
}

constexpr const char* kIsolated = "RURIVE_TEST_NETWORK_NAMESPACE";

// Runs the tests in a network namespace of their own: this process moves
// into one where it may (as root), or runs itself again in one inside a
// user namespace of its own. A library this program loads starts a thread
// before main, and a process with threads cannot enter a user namespace:
// a child made with fork has one thread, enters it, and starts the program
// anew. Returns the exit status to end with, or -1 to go on here; Isolated
// tells whether the tests run in a namespace of their own.
int Isolate(char** Argv, bool& Isolated)
{
    Isolated = getenv(kIsolated) != nullptr || unshare(CLONE_NEWNET) == 0;
    if (Isolated)
        return -1;
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const std::string uidMap = "0 " + std::to_string(uid) + " 1", gidMap = "0 " + std::to_string(gid) + " 1";
    const pid_t child = fork();
    if (child == 0) {
        // Only system calls until exec: the parent has threads.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0 || !WriteFile("/proc/self/setgroups", "deny") ||
            !WriteFile("/proc/self/uid_map", uidMap) || !WriteFile("/proc/self/gid_map", gidMap))
            _exit(125);
        setenv(kIsolated, "1", 1);
        execv("/proc/self/exe", Argv);
        _exit(126);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 125)
        return -1;  // no namespace to be had: the tests skip
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The loopback up with a default route through it (a machine that can reach
// a network), or the route taken away and the loopback down (one that can
// no longer), as a network manager or a DHCP client changes them.
void SetNetwork(bool Up)
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    rtentry route{};
    reinterpret_cast<sockaddr_in*>(&route.rt_dst)->sin_family = AF_INET;
    reinterpret_cast<sockaddr_in*>(&route.rt_genmask)->sin_family = AF_INET;
    char device[] = "lo";
    route.rt_dev = device;
    route.rt_flags = RTF_UP;
    if (!Up) {
        ASSERT_EQ(ioctl(s, SIOCDELRT, &route), 0) << std::strerror(errno);
    }
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    ASSERT_EQ(ioctl(s, SIOCGIFFLAGS, &ifr), 0);
    if (Up)
        ifr.ifr_flags |= IFF_UP;
    else
        ifr.ifr_flags &= ~IFF_UP;
    ASSERT_EQ(ioctl(s, SIOCSIFFLAGS, &ifr), 0) << std::strerror(errno);
    if (Up) {
        ASSERT_EQ(ioctl(s, SIOCADDRT, &route), 0) << std::strerror(errno);
    }
    close(s);
}

// Runs the main loop until Done holds or Milliseconds pass.
bool PumpUntil(const std::function<bool()>& Done, int Milliseconds)
{
    const gint64 end = g_get_monotonic_time() + gint64{Milliseconds} * 1000;
    while (!Done() && g_get_monotonic_time() < end)
        g_main_context_iteration(nullptr, FALSE) || (g_usleep(1000), true);
    return Done();
}

TEST(SystemWatch, TheNetworkComingUpIsHeardEachTimeItsGoingIsNot)
{
    if (!isolated)
        GTEST_SKIP() << "no network namespace here";
    auto watch = backend::CreateSystemWatchPeer();
    int up = 0;
    watch->OnNetworkUp = [&] { ++up; };
    PumpUntil([] { return false; }, 500);
    EXPECT_EQ(up, 0) << "no network yet";
    for (int round = 1; round <= 2; ++round) {
        SetNetwork(true);
        EXPECT_TRUE(PumpUntil([&] { return up > 0; }, 5000)) << "round " << round;
        const int heard = up;
        SetNetwork(false);
        PumpUntil([] { return false; }, 1000);
        EXPECT_EQ(up, heard) << "the network going is no network coming, round " << round;
        up = 0;
    }
    watch->OnNetworkUp = nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything of GLib's runs: a namespace is the whole process's.
    if (const int status = Isolate(argv, isolated); status >= 0)
        return status;
    // The network as this namespace has it, not as a network manager of the
    // machine's reports it; and nothing of the machine's system bus.
    setenv("GIO_USE_NETWORK_MONITOR", "netlink", 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
