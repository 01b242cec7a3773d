#include "EngineProcesses.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace backend::gtk {

std::vector<pid_t> EngineDescendants(const char* Name)
{
    struct Entry {
        pid_t Pid, Parent;
        bool Named;
    };
    std::vector<Entry> living;
    g_autoptr(GDir) proc = g_dir_open("/proc", 0, nullptr);
    for (const char* entry; proc && (entry = g_dir_read_name(proc));) {
        if (!g_ascii_isdigit(entry[0]))
            continue;
        std::ifstream statFile(std::string("/proc/") + entry + "/stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        // pid (comm) state ppid ...
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && state != 'Z')
            living.push_back({static_cast<pid_t>(std::atoi(entry)), static_cast<pid_t>(ppid),
                              stat.compare(open + 1, close - open - 1, Name) == 0});
    }
    // This process's tree, one generation after another.
    std::vector<pid_t> tree{getpid()}, found;
    for (size_t i = 0; i < tree.size(); ++i)
        for (const Entry& e : living)
            if (e.Parent == tree[i]) {
                tree.push_back(e.Pid);
                if (e.Named)
                    found.push_back(e.Pid);
            }
    return found;
}

PageMemoryWatch::~PageMemoryWatch()
{
    if (timer_)
        g_source_remove(timer_);
    for (const Watched& w : watched_)
        close(w.Statm);
}

void PageMemoryWatch::Update()
{
    for (pid_t pid : EngineDescendants("WebKitWebProces")) {
        if (std::any_of(watched_.begin(), watched_.end(), [&](const Watched& w) { return w.Pid == pid; }))
            continue;
        const int fd = open(("/proc/" + std::to_string(pid) + "/statm").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            watched_.push_back({pid, fd});
    }
    if (!watched_.empty() && !timer_)
        timer_ = g_timeout_add(500, OnTick, this);
}

void PageMemoryWatch::Forget(size_t At)
{
    close(watched_[At].Statm);
    watched_.erase(watched_.begin() + static_cast<long>(At));
}

gboolean PageMemoryWatch::OnTick(gpointer Self)
{
    auto* self = static_cast<PageMemoryWatch*>(Self);
    static const long page = sysconf(_SC_PAGESIZE);
    for (size_t i = self->watched_.size(); i-- > 0;) {
        const Watched& w = self->watched_[i];
        char text[128];
        const ssize_t n = pread(w.Statm, text, sizeof text - 1, 0);
        unsigned long resident = 0, shared = 0;
        text[n > 0 ? n : 0] = '\0';
        // size resident shared ..., in pages; gone, the process reads nothing.
        if (n <= 0 || std::sscanf(text, "%*u %lu %lu", &resident, &shared) != 2) {
            self->Forget(i);
            continue;
        }
        const unsigned long anonymousMiB = (resident - std::min(shared, resident)) * page / (1024 * 1024);
        if (anonymousMiB > self->limitMiB_) {
            kill(w.Pid, SIGKILL);
            self->Forget(i);
        }
    }
    if (!self->watched_.empty())
        return G_SOURCE_CONTINUE;
    self->timer_ = 0;
    return G_SOURCE_REMOVE;
}

}  // namespace backend::gtk
