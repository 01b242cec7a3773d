// A private X server and session bus for the tests of one process.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>

// Starts Xvfb on a free display, a session bus and a system bus of its own
// before the first test and sets DISPLAY, DBUS_SESSION_BUS_ADDRESS and
// DBUS_SYSTEM_BUS_ADDRESS; stops them after the last. The bus starts no service (tools/session-bus.conf): without it,
// GLib would start a bus of its own for a program that asks for one (with
// dbus-launch, where installed) and that bus would outlive the program;
// and on a desktop the programs would join the user's own session.
class XvfbEnvironment : public testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    pid_t pid_ = -1;
    pid_t bus_ = -1;
    pid_t systemBus_ = -1;
    std::string busDir_;
};

// An X server of its own size for one test: while it lives, DISPLAY names
// it, so that what the test starts and opens from then on goes there; the
// test's own display is named again when it goes.
class VirtualScreen {
public:
    VirtualScreen(int Width, int Height);
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

private:
    pid_t pid_ = -1;
    std::string previous_;
};

// Whether an X server listens on the unix socket Path (a leading '@' names
// an abstract socket).
bool XServerAnswers(const std::string& Path);

// What a test process starts is stopped with it even when it is killed (a
// test's time-out): a guard process, started with the X server, kills every
// process group still watched once the test process is gone.
void WatchGroup(pid_t Pgrp);
void ForgetGroup(pid_t Pgrp);  // the group has ended
