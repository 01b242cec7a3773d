// The tests' own X servers keep out of each other's way, whatever namespace
// a test runs in.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "Harness.h"
#include "Xvfb.h"

using namespace e2e;

namespace {

constexpr const char* kTakenVariable = "RURIVE_E2E_TAKEN_DISPLAYS";

std::string SocketFile(const std::string& Number)
{
    return "/tmp/.X11-unix/X" + Number;
}

std::string DisplayNumber()
{
    const char* display = std::getenv("DISPLAY");
    return display && display[0] == ':' ? std::string(display + 1) : "";
}

}  // namespace

// A test run in a network namespace of its own cannot see the abstract
// sockets of the other tests' X servers, by which Xvfb tells a display in
// use. Its server must still take a display no other server answers on:
// taking one replaces that server's socket file, through which the page
// process in the engine's sandbox (and a test's system of its own) reaches
// the X server.
TEST(TestServers, OneInANetworkNamespaceOfItsOwnLeavesTheOthersSocketFilesAlone)
{
    // The run in the namespace: told which displays were answering before it.
    if (const char* taken = std::getenv(kTakenVariable)) {
        ASSERT_TRUE(InOwnNetworkNamespace(0s));
        const std::string mine = DisplayNumber();
        ASSERT_FALSE(mine.empty());
        std::istringstream numbers(taken);
        for (std::string number; numbers >> number;)
            EXPECT_NE(number, mine) << "this server took the display of a server that was already answering";
        EXPECT_TRUE(XServerAnswers(SocketFile(mine)));
        return;
    }
    // The displays whose servers answer on their socket files now, this
    // test's own among them.
    const std::string own = DisplayNumber();
    ASSERT_FALSE(own.empty());
    ASSERT_TRUE(XServerAnswers(SocketFile(own)));
    std::string answering;
    for (int n = 0; n < 64; ++n)
        if (XServerAnswers(SocketFile(std::to_string(n))))
            answering += std::to_string(n) + " ";
    struct stat before{};
    ASSERT_EQ(stat(SocketFile(own).c_str(), &before), 0);
    setenv(kTakenVariable, answering.c_str(), 1);
    const bool inner = InOwnNetworkNamespace(120s);
    unsetenv(kTakenVariable);
    ASSERT_FALSE(inner);
    // The server of the run in the namespace has ended; this test's own
    // socket file is the one it was, and its server still answers there.
    struct stat after{};
    ASSERT_EQ(stat(SocketFile(own).c_str(), &after), 0) << "this test's socket file is gone";
    EXPECT_EQ(after.st_ino, before.st_ino) << "this test's socket file was replaced";
    EXPECT_TRUE(XServerAnswers(SocketFile(own)));
}
