#include "FreshSystem.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fresh {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void Check(bool Ok, const std::string& What)
{
    if (!Ok)
        throw std::runtime_error(What + ": " + std::strerror(errno));
}

// Runs a command on this machine; throws with its output when it fails.
std::string Host(const std::vector<std::string>& Argv, std::chrono::seconds Timeout)
{
    e2e::TempDir out;
    e2e::Process p(Argv, {}, out.Path());
    const auto code = p.Wait(Timeout);
    if (code != 0)
        throw std::runtime_error(Argv.front() + " failed (" + (code ? std::to_string(*code) : "time-out") +
                                 "): " + p.Stderr());
    return p.Stdout();
}

// Mounts made from here on are this process's own and go with it.
void EnterOwnMountNamespace()
{
    static bool entered = false;
    if (entered)
        return;
    Check(unshare(CLONE_NEWNS) == 0, "unshare(CLONE_NEWNS)");
    Check(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "making / private");
    entered = true;
}

std::string CacheDir()
{
    if (const char* d = std::getenv("RURIVE_TEST_CACHE"); d && *d)
        return d;
    if (const char* d = std::getenv("XDG_CACHE_HOME"); d && *d)
        return std::string(d) + "/rurive-musicbox-tests";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/root") + "/.cache/rurive-musicbox-tests";
}

void Bind(const std::string& From, const std::string& To, bool Recursive = false)
{
    fs::create_directories(To);
    Check(mount(From.c_str(), To.c_str(), nullptr, MS_BIND | (Recursive ? MS_REC : 0), nullptr) == 0,
          "binding " + From);
}

}  // namespace

bool CanMakeSystems()
{
    return geteuid() == 0;
}

FreshSystem::FreshSystem(const std::string& Suite) : root_(FRESH_ROOT)
{
    const std::string cache = CacheDir();
    // Made once, then taken from the cache.
    std::vector<std::string> make = {BASE_SYSTEM, cache};
    if (!Suite.empty())
        make.push_back(Suite);
    std::string tarball = Host(make, 1800s);
    while (!tarball.empty() && tarball.back() == '\n')
        tarball.pop_back();

    EnterOwnMountNamespace();
    fs::create_directories(root_);
    Check(mount("fresh", root_.c_str(), "tmpfs", 0, "mode=0755,size=16g") == 0, "mounting the tmpfs");
    try {
        Host({"tar", "--numeric-owner", "-xpf", tarball, "-C", root_}, 300s);
        fs::copy_file("/etc/resolv.conf", root_ + "/etc/resolv.conf", fs::copy_options::overwrite_existing);
        Check(mount("proc", (root_ + "/proc").c_str(), "proc", 0, nullptr) == 0, "mounting /proc");
        Bind("/dev", root_ + "/dev", true);
        Bind("/sys", root_ + "/sys", true);
        // Downloaded packages and package lists are kept for the next run,
        // each release's apart (apt removes the lists its sources do not name).
        const std::string release = Suite.empty() ? "" : "-" + Suite;
        fs::create_directories(cache + "/apt-archives" + release + "/partial");
        fs::create_directories(cache + "/apt-lists" + release + "/partial");
        Bind(cache + "/apt-archives" + release, root_ + "/var/cache/apt/archives");
        Bind(cache + "/apt-lists" + release, root_ + "/var/lib/apt/lists");
    } catch (...) {
        umount2(root_.c_str(), MNT_DETACH);
        throw;
    }
}

FreshSystem::~FreshSystem()
{
    // The tmpfs and every mount under it; the memory goes when the last
    // file open in it is closed.
    umount2(root_.c_str(), MNT_DETACH);
}

void FreshSystem::Share(const std::string& HostDir)
{
    Bind(HostDir, root_ + HostDir);
}

void FreshSystem::ShareFile(const std::string& HostFile)
{
    const std::string inside = root_ + HostFile;
    fs::create_directories(fs::path(inside).parent_path());
    std::ofstream{inside};
    Check(mount(HostFile.c_str(), inside.c_str(), nullptr, MS_BIND, nullptr) == 0, "binding " + HostFile);
}

FreshSystem::Result FreshSystem::Run(const std::string& Command, std::chrono::seconds Timeout,
                                     const std::map<std::string, std::string>& Env)
{
    std::vector<std::string> argv = {"unshare", "--pid", "--fork", "--kill-child", "--mount-proc=" + root_ + "/proc",
                                     "chroot", root_, "/usr/bin/env", "-i"};
    std::map<std::string, std::string> env = {
        {"HOME", "/root"}, {"LANG", "C.UTF-8"}, {"TERM", "dumb"},
        {"PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"}};
    for (const auto& [k, v] : Env)
        env[k] = v;
    for (const auto& [k, v] : env)
        argv.push_back(k + "=" + v);
    argv.insert(argv.end(), {"/bin/sh", "-c", Command});
    e2e::Process p(argv, {}, out_.Path());
    Result r;
    r.Code = p.Wait(Timeout);
    r.Out = p.Stdout();
    r.Err = p.Stderr();
    return r;
}

std::string FreshSystem::Launcher(const std::string& Path)
{
    const std::string file = out_.Path() + "/launch-" + fs::path(Path).filename().string();
    std::ofstream(file) << "#!/bin/sh\nexec chroot '" << root_ << "' '" << Path << "' \"$@\"\n";
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return file;
}

}  // namespace fresh
