// The GTK backend's system watch in a network of the test's own: the
// process moves into a network namespace of its own (inside a user
// namespace where it is not root) before anything starts, and there takes
// its loopback and a route out up and down as a network comes and goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/route.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include <glib.h>

#include "platform/Backend.h"

namespace {

bool isolated = false;

bool WriteFile(const char* Path, const std::string& Text)
{
    std::ofstream out(Path);
    return static_cast<bool>(out << Text) && static_cast<bool>(out.flush());
}

// A network namespace of the process's own; false where the system allows
// none (the tests are then skipped).
bool Isolate()
{
    if (unshare(CLONE_NEWNET) == 0)
        return true;
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return false;
    return WriteFile("/proc/self/setgroups", "deny") &&
           WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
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
    if (!Up)
        ASSERT_EQ(ioctl(s, SIOCDELRT, &route), 0) << std::strerror(errno);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    ASSERT_EQ(ioctl(s, SIOCGIFFLAGS, &ifr), 0);
    if (Up)
        ifr.ifr_flags |= IFF_UP;
    else
        ifr.ifr_flags &= ~IFF_UP;
    ASSERT_EQ(ioctl(s, SIOCSIFFLAGS, &ifr), 0) << std::strerror(errno);
    if (Up)
        ASSERT_EQ(ioctl(s, SIOCADDRT, &route), 0) << std::strerror(errno);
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
    // Before any thread starts: a namespace is the whole process's.
    isolated = Isolate();
    // The network as this namespace has it, not as a network manager of the
    // machine's reports it; and nothing of the machine's system bus.
    setenv("GIO_USE_NETWORK_MONITOR", "netlink", 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
