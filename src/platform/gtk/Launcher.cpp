// Starting the desktop's opener for an address, off the main thread.
//
// A launch only queues the address; a worker thread starts the openers one
// after another with posix_spawn, which does not copy the program's address
// space (a fork of the program, with the web engine loaded, takes tens of
// milliseconds, and a burst of clicks used to hold the window still while
// each one was forked). The main loop reaps each opener when it ends.
//
// The next opener starts when the previous one has ended, or after 50 ms
// when it runs longer (it may be the browser itself): a storm of clicks
// then starts its openers at the pace they finish, rather than hundreds at
// once that would take every core from the window.
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "../Backend.h"
#include "../posix/ProcessHandle.h"

extern char** environ;

namespace {

// The longest wait, in milliseconds, for one opener to end before the next starts.
constexpr int kPace = 50;

void Reap(GPid Pid, gint, gpointer)
{
    g_spawn_close_pid(Pid);
}

// The program's environment less what it set for its own sound streams
// (Application.cpp): the browser's would carry the program's name.
std::vector<char*> OpenerEnvironment()
{
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "PULSE_PROP_OVERRIDE_", 20) != 0)
            env.push_back(*e);
    env.push_back(nullptr);
    return env;
}

// xdg-open Address, found on PATH, with stdin from /dev/null, the default
// signal mask and dispositions, and none of the program's descriptors
// beyond stdout and stderr. The process id, or 0 when it could not start.
pid_t Spawn(const std::string& Address)
{
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&files) != 0)
        return 0;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&files);
        return 0;
    }
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const char* argv[] = {"xdg-open", Address.c_str(), nullptr};
    pid_t pid = 0;
    std::vector<char*> env = OpenerEnvironment();
    if (posix_spawnp(&pid, "xdg-open", &files, &attributes, const_cast<char**>(argv), env.data()) != 0)
        pid = 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

// The queue of addresses and the thread that starts their openers, in the
// order of the clicks. It lives until the process ends: then the addresses
// still queued are launched and the thread is joined.
class LaunchQueue {
public:
    ~LaunchQueue()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (worker_.joinable())
            worker_.join();
    }

    void Push(const std::string& Address)
    {
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(Address);
            if (!worker_.joinable())
                worker_ = std::thread(&LaunchQueue::Run, this);
        }
        wake_.notify_one();
    }

private:
    void Run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
            while (!pending_.empty()) {
                const std::string address = std::move(pending_.front());
                pending_.pop_front();
                lock.unlock();
                // The outcome is ignored: an opener that cannot start is no launch.
                if (const pid_t pid = Spawn(address)) {
                    // Opened before the child watch can reap it and free its pid.
                    const int ended = backend::posix::OpenProcessHandle(pid);
                    g_child_watch_add(pid, Reap, nullptr);
                    if (ended >= 0) {
                        pollfd p = {ended, POLLIN, 0};
                        poll(&p, 1, kPace);
                        close(ended);
                    }
                }
                lock.lock();
            }
            if (stopping_)
                return;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> pending_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace

void backend::LaunchBrowser(const std::string& Address)
{
    static LaunchQueue queue;
    queue.Push(Address);
}
