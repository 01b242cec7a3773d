// A freshly installed Debian system for one test: the release's minimal
// base system (made once with debootstrap and kept in a cache outside the
// source tree), unpacked into memory of the test process's own.
//
// The system lives in a tmpfs mounted in a mount namespace that only the
// test process and what it starts share, and everything run inside it runs
// in a process namespace of its own: when the test ends, however it ends,
// its mounts, its files and its processes go with it.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "../e2e/Harness.h"

namespace fresh {

// Whether this process may make the system (it needs root).
bool CanMakeSystems();

class FreshSystem {
public:
    // Suite: the release's codename (trixie); empty for this machine's.
    explicit FreshSystem(const std::string& Suite = "");
    ~FreshSystem();
    FreshSystem(const FreshSystem&) = delete;

    // The system's root directory, as this process sees it.
    const std::string& Root() const { return root_; }

    struct Result {
        std::optional<int> Code;  // nullopt: killed at its time-out
        std::string Out, Err;
    };
    // Runs Command with /bin/sh inside the system as root, with a login's
    // clean environment plus Env, in a process namespace of its own.
    Result Run(const std::string& Command, std::chrono::seconds Timeout,
               const std::map<std::string, std::string>& Env = {});

    // Makes HostDir, a folder of this machine, seen at the same path inside.
    void Share(const std::string& HostDir);
    // Makes HostFile, a file of this machine (a socket too), seen at the
    // same path inside: the file itself, even once its name outside is
    // taken away or given to another.
    void ShareFile(const std::string& HostFile);

    // A program file on this machine that runs Path inside the system with
    // the caller's environment, under the caller's process id.
    std::string Launcher(const std::string& Path);

private:
    std::string root_;
    e2e::TempDir out_;
};

}  // namespace fresh
