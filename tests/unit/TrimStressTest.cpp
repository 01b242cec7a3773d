// The memory trim, run over and over while other threads map, write, check
// and unmap memory, and load and unload a library: whatever it advises the
// kernel, no byte another thread has written may change.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Backend.h"

namespace {

using namespace std::chrono_literals;

constexpr size_t kPages = 16;
const size_t kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));

// The first damage seen; empty while none is.
class Damage {
public:
    void Report(const std::string& What)
    {
        std::lock_guard lock(mutex_);
        if (first_.empty())
            first_ = What;
        seen_ = true;
    }
    bool Seen() const { return seen_; }
    std::string First()
    {
        std::lock_guard lock(mutex_);
        return first_;
    }

private:
    std::atomic<bool> seen_{false};
    std::mutex mutex_;
    std::string first_;
};

// A file of kPages pages, every byte 0xF1.
class PatternFile {
public:
    PatternFile()
    {
        char name[] = "/tmp/trim-stress-XXXXXX";
        fd_ = mkstemp(name);
        unlink(name);
        const std::vector<unsigned char> bytes(kPages * kPage, 0xF1);
        if (fd_ < 0 || write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            fd_ = -1;
    }
    ~PatternFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Byte I of page P in round R: differs from the file's bytes and from zero.
unsigned char Expected(size_t Round, size_t P, size_t I)
{
    return static_cast<unsigned char>(0x10 + (Round * 7 + P * 13 + I) % 0xC0);
}

void Fill(unsigned char* Base, size_t Round)
{
    for (size_t p = 0; p < kPages; ++p)
        for (size_t i = 0; i < kPage; i += 64)
            Base[p * kPage + i] = Expected(Round, p, i);
}

// Where the pages differ from what was written, or an empty string.
std::string Check(const unsigned char* Base, size_t Round)
{
    for (size_t p = 0; p < kPages; ++p)
        for (size_t i = 0; i < kPage; i += 64)
            if (Base[p * kPage + i] != Expected(Round, p, i)) {
                char what[128];
                std::snprintf(what, sizeof what, "page %zu byte %zu reads 0x%02x, written 0x%02x", p, i,
                              Base[p * kPage + i], Expected(Round, p, i));
                return what;
            }
    return {};
}

// A mapping thread keeps a few slots, each an address range that holds in
// turn a read-only view of the file and a writable mapping put in its place
// (MAP_FIXED, as the dynamic loader does), written at once and checked the
// next time round, just before the view replaces it again.
void MapRounds(const char* Kind, bool FileBacked, int Fd, Damage& Out, const std::atomic<bool>& Stop,
               std::atomic<size_t>& Rounds)
{
    constexpr size_t kSlots = 8;
    const size_t length = kPages * kPage;
    struct Slot {
        unsigned char* Base = nullptr;
        bool Written = false;
        size_t Round = 0;
    } slots[kSlots];
    auto view = [&](void* At) {
        return mmap(At, length, PROT_READ, MAP_PRIVATE | (At ? MAP_FIXED : 0), Fd, 0);
    };
    for (auto& s : slots) {
        void* m = view(nullptr);
        if (m == MAP_FAILED)
            return Out.Report(std::string(Kind) + ": mmap failed");
        s.Base = static_cast<unsigned char*>(m);
    }
    for (size_t round = 0; !Stop && !Out.Seen(); ++round) {
        Slot& s = slots[round % kSlots];
        void* m;
        if (s.Written) {
            const std::string bad = Check(s.Base, s.Round);
            if (!bad.empty()) {
                Out.Report(std::string(Kind) + " mapping, round " + std::to_string(s.Round) + ": " + bad);
                break;
            }
            m = view(s.Base);
            if (m != MAP_FAILED) {
                volatile unsigned char sink = s.Base[0];
                (void)sink;
            }
        } else {
            m = FileBacked ? mmap(s.Base, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, Fd, 0)
                           : mmap(s.Base, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (m != MAP_FAILED) {
                s.Round = round;
                Fill(s.Base, round);
            }
        }
        if (m == MAP_FAILED) {
            Out.Report(std::string(Kind) + ": mmap failed");
            break;
        }
        s.Written = !s.Written;
        ++Rounds;
    }
    for (auto& s : slots)
        munmap(s.Base, length);
}

// Loads the library, checks its relocated table and writes and reads its
// data, unloads it; again and again.
void LibraryRounds(Damage& Out, const std::atomic<bool>& Stop, std::atomic<size_t>& Rounds)
{
    for (size_t round = 0; !Stop && !Out.Seen(); ++round) {
        void* lib = dlopen(STRESS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return Out.Report(std::string("dlopen: ") + dlerror());
        auto sum = reinterpret_cast<int (*)()>(dlsym(lib, "SumTable"));
        auto* scratch = static_cast<unsigned char*>(dlsym(lib, "Scratch"));
        std::string bad;
        if (!sum || !scratch)
            bad = "symbols missing";
        else {
            const unsigned char mark = static_cast<unsigned char>(0x20 + round % 0xC0);
            for (size_t i = 0; i < 64 * 1024; i += 512)
                scratch[i] = mark;
            for (int look = 0; look < 20 && bad.empty(); ++look) {
                std::this_thread::yield();
                if (sum() != 15)
                    bad = "relocated table lost";
                for (size_t i = 0; i < 64 * 1024 && bad.empty(); i += 512)
                    if (scratch[i] != mark)
                        bad = "written data changed at byte " + std::to_string(i);
            }
        }
        dlclose(lib);
        if (!bad.empty())
            return Out.Report("library, round " + std::to_string(round) + ": " + bad);
        ++Rounds;
    }
}

TEST(TrimStress, NoWrittenByteChangesWhileOtherThreadsMapAndUnmap)
{
    PatternFile file;
    ASSERT_GE(file.Fd(), 0);
    Damage damage;
    std::atomic<bool> stop{false};
    std::atomic<size_t> anonymous{0}, fileBacked{0}, library{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] { MapRounds("anonymous", false, file.Fd(), damage, stop, anonymous); });
    threads.emplace_back([&] { MapRounds("private file", true, file.Fd(), damage, stop, fileBacked); });
    threads.emplace_back([&] { LibraryRounds(damage, stop, library); });

    size_t trims = 0;
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < end && !damage.Seen()) {
        backend::TrimWorkingSet();
        ++trims;
    }
    stop = true;
    for (auto& t : threads)
        t.join();
    std::printf("%zu trims; rounds: %zu anonymous, %zu private file, %zu library\n", trims, anonymous.load(),
                fileBacked.load(), library.load());
    ASSERT_FALSE(damage.Seen()) << damage.First();
    // Each kind of thread got to work while the trim ran.
    EXPECT_GT(trims, 10u);
    EXPECT_GT(anonymous.load(), 100u);
    EXPECT_GT(fileBacked.load(), 100u);
    EXPECT_GT(library.load(), 10u);
}

}  // namespace
