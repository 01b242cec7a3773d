// Running the real program under Xvfb and looking at it from outside: its
// process, its windows, their pixels, and the station fixture it talks to.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct _XDisplay;

namespace e2e {

using namespace std::chrono_literals;
using XWindow = unsigned long;  // an X window id, without Xlib's macros

// Where a test keeps a file for a person to look at: Name in the tests'
// output folder under the build tree.
std::string OutputPath(const std::string& Name);

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& Path);

// Polls Condition until it holds or Timeout passes.
bool WaitFor(const std::function<bool()>& Condition, std::chrono::milliseconds Timeout);

// A fresh directory, removed with everything in it when this goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return path_; }
    std::vector<std::string> List() const;  // names of the entries, recursively

private:
    std::string path_;
};

// A child process with its output in files.
class Process {
public:
    // Starts Argv with the test's environment plus Env (an empty value
    // removes the variable).
    Process(std::vector<std::string> Argv, const std::map<std::string, std::string>& Env, const std::string& OutDir);
    ~Process();  // kills and reaps it if it still runs
    Process(const Process&) = delete;

    pid_t Pid() const { return pid_; }
    // The exit code, or nullopt if it is still running after Timeout; a
    // death by signal reads as 128 + signal.
    std::optional<int> Wait(std::chrono::milliseconds Timeout);
    bool Running();
    std::string Stdout() const;
    std::string Stderr() const;
    const std::string& StdoutPath() const { return out_; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string out_, err_;
};

// The pids of Pid's living child processes, and of its unreaped dead ones.
std::vector<pid_t> ChildrenOf(pid_t Pid);
std::vector<pid_t> ZombiesOf(pid_t Pid);
bool Alive(pid_t Pid);
// Pid's living descendants, however deep, and the living members of its
// process group.
std::vector<pid_t> DescendantsOf(pid_t Pid);
// The process ids Pid and its descendants give the sound server for their
// streams: their own, and for one in a process namespace of its own (the
// engine's sandboxed page process) the id it has there.
std::vector<pid_t> SoundClientIdsOf(pid_t Pid);
std::vector<pid_t> GroupOf(pid_t Pgrp);
// The command name of a process, for messages.
std::string CommandOf(pid_t Pid);
// Which namespace of a Kind ("mnt", "pid", "net") Pid is in; empty once it is gone.
std::string NamespaceOf(pid_t Pid, const char* Kind);
// A loopback port nothing listens on at the moment.
int FreePort();
// Whether a living process of group Pgrp is left.
bool GroupAlive(pid_t Pgrp);
// Pid's living descendants whose command name starts with Name (the
// engine's sandboxed page process runs under the sandbox's processes).
std::vector<pid_t> DescendantsNamed(pid_t Pid, const std::string& Name);
// A size field of /proc/Pid/status ("VmRSS", "RssAnon", ...) in KiB; -1 once
// the process is gone.
long StatusKiB(pid_t Pid, const std::string& Field);
// The resident set of Pid and all its descendants, in KiB.
long TreeResidentKiB(pid_t Pid);

// The time now as the station fixture tells it: seconds since the epoch.
double Now();

// The local station: an HTTP proxy on loopback that serves the maker's hosts.
class Station {
public:
    // Extra: further arguments for the fixture (--status, --reset, --port,
    // --fault).
    explicit Station(const std::string& Page = "station", double Delay = 0,
                     const std::vector<std::string>& Extra = {});
    ~Station();
    std::string ProxyUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // Every request it has seen, in order.
    std::vector<nlohmann::json> Requests() const;

    // An outage of the station (tools/station_fixture.py describes them).
    struct Fault {
        std::string Kind;   // "refuse", "blackhole" or a status code
        double Start, End;  // seconds since the epoch
    };
    // Starts one now for Seconds, ending any other: Kind "refuse",
    // "blackhole" or a status code; Streams "close" or "stall" what runs
    // (empty: as the kind does).
    Fault Cut(const std::string& Kind, double Seconds, const std::string& Streams = "");
    // Every fault so far, scheduled or cut, in order of start.
    std::vector<Fault> Faults() const;
    // Every stream connection so far, its bytes counted up to now: stream
    // (the address), start, end (null while it runs), bytes, tone (Hz).
    std::vector<nlohmann::json> Streams() const;
    // How many requests for exactly this address came from From to To
    // (seconds since the epoch).
    int CountBetween(const std::string& Url, double From, double To) const;
    // True once the page has reported its first paint.
    bool Painted() const;
    // How many requests for exactly this address it has seen.
    int CountOf(const std::string& Url) const;
    // What the page's player reported (playing, error, ...), in order.
    std::vector<std::string> PlayerEvents() const;

private:
    nlohmann::json Control(const std::string& Query) const;

    TempDir dir_;
    std::unique_ptr<Process> process_;
    int port_ = 0;
    int control_ = 0;
};

struct Rect {
    int X = 0, Y = 0, Width = 0, Height = 0;
};

struct Pixel {
    unsigned char R = 0, G = 0, B = 0;
    bool operator==(const Pixel&) const = default;
};

// The coordinates page paints page point (x, y) in this colour.
inline Pixel PageColour(int X, int Y)
{
    return {static_cast<unsigned char>(X & 255), static_cast<unsigned char>(Y & 255),
            static_cast<unsigned char>(((X >> 8) << 4) | (Y >> 8))};
}

// A captured part of the screen.
class Image {
public:
    Image(int W, int H) : width_(W), height_(H), pixels_(static_cast<size_t>(W) * H) {}
    int Width() const { return width_; }
    int Height() const { return height_; }
    Pixel At(int X, int Y) const { return pixels_.at(static_cast<size_t>(Y) * width_ + X); }
    bool operator==(const Image&) const = default;
    void Set(int X, int Y, Pixel P) { pixels_.at(static_cast<size_t>(Y) * width_ + X) = P; }
    // Writes a PNG-free, dependency-free picture for a person to look at.
    void SavePpm(const std::string& Path) const;

private:
    int width_, height_;
    std::vector<Pixel> pixels_;
};

// A connection to the test's X server.
class XServer {
public:
    XServer();
    ~XServer();
    _XDisplay* Get() const { return display_; }

    // Mapped top-level windows of Pid, optionally only those titled Title.
    std::vector<XWindow> WindowsOf(pid_t Pid, const std::string& Title = "");
    // Waits for such a window; 0 when none appears within Timeout.
    XWindow WaitForWindow(pid_t Pid, const std::string& Title, std::chrono::milliseconds Timeout = 30s);

    std::string Title(XWindow W);
    std::string Property(XWindow W, const char* Name);  // a text property
    std::vector<long> CardinalProperty(XWindow W, const char* Name);
    std::pair<std::string, std::string> WmClass(XWindow W);
    // The window's area on the screen.
    Rect Geometry(XWindow W);
    // Its client area: inside the skin's frame, unless Skinned is false.
    Rect Client(XWindow W, bool Skinned = true);
    Image Capture(const Rect& Area);
    // Captures Area once Watch (by default Area itself) has stopped changing:
    // two captures in a row show it alike. An animated page elsewhere in
    // Area does not keep it from settling.
    Image SettledCapture(const Rect& Area, std::optional<Rect> Watch = std::nullopt,
                         std::chrono::milliseconds Timeout = 10s);
    // A click with a button (1 left, 3 right) at a screen position.
    void Click(int X, int Y, unsigned Button = 1);
    // Count left clicks at a screen position, as fast as the server takes them.
    void ClickBurst(int X, int Y, size_t Count);
    void MovePointer(int X, int Y);
    // Moves the pointer to the screen's corner, away from every window.
    void ParkPointer();
    // What a window manager sends for the close box.
    void RequestClose(XWindow W);
    // Gives W the keyboard focus, or takes it from every window (W = 0).
    void Focus(XWindow W);
    // Presses and releases a key (an X keysym name) with the given modifier
    // keysyms held.
    void Key(const char* Keysym, const std::vector<const char*>& Modifiers = {});
    // Button 1 pressed at one screen position and released at another.
    void Drag(int FromX, int FromY, int ToX, int ToY);
    // From now on, notes the client messages sent to the root window, as a
    // window manager would receive them.
    void WatchRoot();
    // Whether a client message of this type about W has reached the root.
    bool RootReceived(const char* Type, XWindow W, std::chrono::milliseconds Timeout);
    // Says, as a window manager with a panel does, that windows are to keep
    // to Area: _NET_WORKAREA on the root, and the _NET_SUPPORTED claim and
    // check window toolkits look for first. Holds while this connection is open.
    void ReserveWorkArea(const Rect& Area);

private:
    _XDisplay* display_;
    XWindow elsewhere_ = 0;
};

// A private sound server for one test: PulseAudio with one null sink, in a
// runtime directory of its own, and what is played to it recorded from the
// sink's monitor.
class SoundServer {
public:
    static constexpr int kRate = 48000;  // recorded samples per second, mono

    SoundServer();
    // What a program's environment needs to play to this server.
    std::map<std::string, std::string> Env() const;
    // The environment of a client tool the test runs itself (parec, pactl):
    // Env(), and the server's folder as its home, so that libpulse writes
    // its cookie and runtime link there and not in the user's home.
    std::map<std::string, std::string> ToolEnv() const;
    // Everything recorded since the server started, as signed 16-bit
    // samples; or from sample From on.
    std::vector<short> Recorded(size_t From = 0) const;
    // How many samples are recorded so far.
    size_t Samples() const;
    // Whether the last Window of the recording holds a tone of Frequency Hz.
    bool Playing(double Frequency, std::chrono::milliseconds Window = 500ms) const;
    // Waits until the tone plays; false if it does not within Timeout.
    bool WaitForTone(double Frequency, std::chrono::milliseconds Timeout) const;
    // Seconds from the start of the recording to the first window that holds
    // the tone, or a negative number if none does; the search begins at
    // sample From.
    double FirstTone(double Frequency, size_t From = 0) const;
    // The root mean square of the last Window of the recording, as a
    // fraction of full scale; -1 while less has been recorded.
    double Level(std::chrono::milliseconds Window) const;

private:
    TempDir dir_;
    TempDir out_;
    std::unique_ptr<Process> server_;
    std::unique_ptr<Process> recorder_;
};

// Whether Samples hold a steady tone of Frequency Hz at a level clearly above
// silence: an amplitude above 1/20 of full scale, and most of the signal's
// energy at that frequency.
bool HasTone(const std::vector<short>& Samples, double Frequency, int Rate = SoundServer::kRate);
// The root mean square of Samples, as a fraction of full scale.
double Rms(const short* Samples, size_t Count);

// The skin's frame around the 519 x 515 client area.
inline constexpr int kFrameLeft = 8, kFrameRight = 8, kTitleHeight = 30, kFrameBottom = 4;

// An xdg-open for PATH that appends "<argument count>|<arguments>" to a
// file and then sleeps for as long as STANDIN_SLEEP says.
class StandInOpener {
public:
    StandInOpener();
    std::string Dir() const { return dir_.Path(); }
    // A PATH with the stand-in first.
    std::string SearchPath() const;
    std::string Record() const { return dir_.Path() + "/launches"; }
    std::vector<std::string> Launches() const;
    // The sound server's client settings (PULSE_PROP...) each launch had in
    // its environment, one "name=value" a line.
    std::vector<std::string> SoundProperties() const;

private:
    std::string EnvironmentRecord() const { return dir_.Path() + "/environment"; }
    TempDir dir_;
};

// A test that runs in a network namespace of its own, so that it can take
// the network down and up: the first call, in the test process, runs the
// same test again alone in a new process in a new network namespace, where
// Xvfb, the session bus and all the test starts are that process's own,
// reports that run's failures as its own and returns false; in that run it
// returns true, with loopback (the only interface there) up as SetNetwork
// brings it up.
bool InOwnNetworkNamespace(std::chrono::seconds Timeout);
// In such a namespace: loopback up with a default route through it (what
// the system's network monitor sees as a network), or down (connections
// to it go nowhere, as on a network that is gone).
void SetNetwork(bool Up);

inline const std::string kCaption = "Rurive儿歌音乐盒 V3.2正式版";
inline const std::string kTitle = "Rurive儿歌音乐盒";

// The program, started with a home and temporary directory of its own and
// the web engine pointed at a proxy.
class MusicBox {
public:
    explicit MusicBox(const std::string& Proxy, const std::map<std::string, std::string>& Env = {},
                      const std::string& Program = PROGRAM);
    Process& Proc() { return *process_; }
    const TempDir& Home() const { return home_; }
    const TempDir& Tmp() const { return tmp_; }

private:
    TempDir home_;
    TempDir tmp_;
    TempDir runtime_;  // XDG_RUNTIME_DIR, as every desktop session has one
    TempDir out_;
    std::unique_ptr<Process> process_;
};

// A station page, the program playing it to a sound server of its own.
struct Playing {
    // Fixture: further arguments for the station fixture.
    explicit Playing(const std::string& Page, const std::vector<std::string>& Fixture = {},
                     const std::map<std::string, std::string>& Env = {});
    // The engine's process of this kind, once there is exactly one.
    pid_t Helper(const std::string& Name);
    // Closes the window as the user does; the exit code.
    std::optional<int> Close();

    SoundServer sound;
    Station station;
    MusicBox box;
    XServer screen;
    XWindow window = 0;
};

}  // namespace e2e
