// Every test of this program runs in a network namespace of its own with
// only loopback up, and so do Xvfb, the station and Wine, which it starts:
// nothing the program or Wine asks for, not even a name lookup, can leave
// the machine.
#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

class NetworkNamespace : public testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "cannot enter a network namespace of its own: " << std::strerror(errno);
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(s, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        ASSERT_EQ(ioctl(s, SIOCGIFFLAGS, &request), 0);
        request.ifr_flags |= IFF_UP;
        ASSERT_EQ(ioctl(s, SIOCSIFFLAGS, &request), 0) << std::strerror(errno);
        close(s);
        // Loopback is the only interface there is.
        std::vector<std::string> names;
        if (struct if_nameindex* all = if_nameindex()) {
            for (struct if_nameindex* i = all; i->if_index != 0; ++i)
                names.push_back(i->if_name);
            if_freenameindex(all);
        }
        ASSERT_EQ(names, std::vector<std::string>{"lo"});
    }
};

// Registered before main's own environments, so it is set up first.
testing::Environment* const network = testing::AddGlobalTestEnvironment(new NetworkNamespace);

}  // namespace
