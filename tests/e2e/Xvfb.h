// A private X server for the tests of one process.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

// Starts Xvfb on a free display before the first test and sets DISPLAY;
// stops it after the last.
class XvfbEnvironment : public testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    pid_t pid_ = -1;
};

// What a test process starts is stopped with it even when it is killed (a
// test's time-out): a guard process, started with the X server, kills every
// process group still watched once the test process is gone.
void WatchGroup(pid_t Pgrp);
void ForgetGroup(pid_t Pgrp);  // the group has ended
