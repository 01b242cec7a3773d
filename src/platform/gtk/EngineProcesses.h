// The web engine's helper processes, descendants of this process: found by
// name, and the page processes held to a memory limit.
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <vector>

namespace backend::gtk {

// This process's living descendants whose command name is Name (as the
// kernel keeps it: at most 15 bytes). A sandboxed page process is not a
// child: it runs under the sandbox's own processes.
std::vector<pid_t> EngineDescendants(const char* Name);

// Ends each of the engine's page processes whose anonymous memory passes
// LimitMiB, looking twice a second; the view then reports the process gone.
// Cheap enough to look that often: two numbers read from the kernel, where
// the engine's own limit walks the whole memory map of the process.
class PageMemoryWatch {
public:
    explicit PageMemoryWatch(unsigned LimitMiB) : limitMiB_(LimitMiB) {}
    ~PageMemoryWatch();
    PageMemoryWatch(const PageMemoryWatch&) = delete;
    PageMemoryWatch& operator=(const PageMemoryWatch&) = delete;

    // Watches the page processes running now, besides those watched already.
    void Update();

private:
    struct Watched {
        pid_t Pid;
        int Statm;  // /proc/<pid>/statm, open: it stays that process's
    };
    static gboolean OnTick(gpointer Self);
    void Forget(size_t At);

    unsigned limitMiB_;
    std::vector<Watched> watched_;
    guint timer_ = 0;
};

}  // namespace backend::gtk
