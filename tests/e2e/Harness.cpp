#include <gtest/gtest.h>

#include "Harness.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "Xvfb.h"

extern char** environ;

namespace e2e {

std::string OutputPath(const std::string& Name)
{
    std::filesystem::create_directories(OUTPUT_DIR);
    return std::string(OUTPUT_DIR) + "/" + Name;
}

bool WaitFor(const std::function<bool()>& Condition, std::chrono::milliseconds Timeout)
{
    const auto end = std::chrono::steady_clock::now() + Timeout;
    while (true) {
        if (Condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "rurive-e2e-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::List() const
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(path_))
        names.push_back(std::filesystem::relative(e.path(), path_).string());
    return names;
}

std::string ReadFile(const std::string& Path)
{
    std::ifstream in(Path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

struct ProcStat {
    pid_t pid;
    char state;
    pid_t ppid;
    pid_t pgrp;
};

// Pid's state, parent and process group; nullopt once it is gone.
std::optional<ProcStat> ReadStat(pid_t Pid)
{
    std::string stat = ReadFile("/proc/" + std::to_string(Pid) + "/stat");
    // pid (comm) state ppid pgrp ...; comm may hold spaces and parentheses.
    auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    ProcStat p{Pid, 0, 0, 0};
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &p.state, &p.ppid, &p.pgrp) != 3)
        return std::nullopt;
    return p;
}

// Every process /proc lists.
std::vector<ProcStat> Processes()
{
    std::vector<ProcStat> all;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (auto p = ReadStat(std::stoi(name)))
            all.push_back(*p);
    }
    return all;
}

int counter = 0;
}  // namespace

// Zombies do not count.
bool GroupAlive(pid_t Pgrp)
{
    for (const ProcStat& p : Processes())
        if (p.pgrp == Pgrp && p.state != 'Z')
            return true;
    return false;
}

std::vector<pid_t> DescendantsNamed(pid_t Pid, const std::string& Name)
{
    std::vector<pid_t> found;
    for (pid_t p : DescendantsOf(Pid))
        if (CommandOf(p).rfind(Name.substr(0, 15), 0) == 0)
            found.push_back(p);
    return found;
}

long StatusKiB(pid_t Pid, const std::string& Field)
{
    std::istringstream status(ReadFile("/proc/" + std::to_string(Pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind(Field + ":", 0) == 0)
            return std::stol(line.substr(Field.size() + 1));
    return -1;
}

long TreeResidentKiB(pid_t Pid)
{
    const std::vector<ProcStat> all = Processes();
    std::vector<pid_t> tree = {Pid};
    for (size_t i = 0; i < tree.size(); ++i)
        for (const ProcStat& p : all)
            if (p.ppid == tree[i])
                tree.push_back(p.pid);
    long total = 0;
    for (pid_t p : tree)
        total += std::max(StatusKiB(p, "VmRSS"), 0L);
    return total;
}

Process::Process(std::vector<std::string> Argv, const std::map<std::string, std::string>& Env,
                 const std::string& OutDir)
{
    const std::string tag = std::to_string(getpid()) + "-" + std::to_string(++counter);
    out_ = OutDir + "/stdout-" + tag;
    err_ = OutDir + "/stderr-" + tag;

    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos)
            env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : Env) {
        if (v.empty())
            env.erase(k);
        else
            env[k] = v;
    }
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env)
        envStrings.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    for (auto& s : Argv)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A process group of its own, so that whatever it starts can be stopped with it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const int rc = posix_spawnp(&pid_, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + std::strerror(rc));
    WatchGroup(pid_);
}

Process::~Process()
{
    if (!status_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // Helpers a killed program leaves behind (the web engine's processes)
    // would otherwise go on writing to its home after the test removed it.
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        if (WaitFor([&] { return !GroupAlive(pid_); }, 5s))
            ForgetGroup(pid_);
    }
    std::remove(out_.c_str());
    std::remove(err_.c_str());
}

std::optional<int> Process::Wait(std::chrono::milliseconds Timeout)
{
    WaitFor(
        [&] {
            if (status_)
                return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_.has_value();
        },
        Timeout);
    return status_;
}

bool Process::Running()
{
    return !Wait(0ms).has_value();
}

std::string Process::Stdout() const
{
    return ReadFile(out_);
}

std::string Process::Stderr() const
{
    return ReadFile(err_);
}

namespace {
// Children of Pid, living or dead, as /proc lists them.
std::vector<pid_t> ChildrenWhere(pid_t Pid, bool Zombies)
{
    std::vector<pid_t> children;
    for (const ProcStat& p : Processes())
        if (p.ppid == Pid && (p.state == 'Z') == Zombies)
            children.push_back(p.pid);
    return children;
}
}  // namespace

std::vector<pid_t> ChildrenOf(pid_t Pid)
{
    return ChildrenWhere(Pid, false);
}

std::vector<pid_t> ZombiesOf(pid_t Pid)
{
    return ChildrenWhere(Pid, true);
}

bool Alive(pid_t Pid)
{
    const auto p = ReadStat(Pid);
    return p && p->state != 'Z';
}

std::vector<pid_t> SoundClientIdsOf(pid_t Pid)
{
    std::vector<pid_t> ids = DescendantsOf(Pid);
    ids.push_back(Pid);
    // The last of a process's NSpid ids is the one it has in its own
    // namespace.
    for (size_t i = 0, n = ids.size(); i < n; ++i) {
        std::istringstream status(ReadFile("/proc/" + std::to_string(ids[i]) + "/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("NSpid:", 0) == 0)
                ids.push_back(std::stoi(line.substr(line.find_last_of(" \t") + 1)));
    }
    return ids;
}

std::vector<pid_t> DescendantsOf(pid_t Pid)
{
    const std::vector<ProcStat> all = Processes();
    std::vector<pid_t> found{Pid};
    for (size_t i = 0; i < found.size(); ++i)
        for (const ProcStat& p : all)
            if (p.ppid == found[i] && p.state != 'Z')
                found.push_back(p.pid);
    found.erase(found.begin());
    return found;
}

std::vector<pid_t> GroupOf(pid_t Pgrp)
{
    std::vector<pid_t> members;
    for (const ProcStat& p : Processes())
        if (p.pgrp == Pgrp && p.state != 'Z')
            members.push_back(p.pid);
    return members;
}

std::string CommandOf(pid_t Pid)
{
    std::string comm = ReadFile("/proc/" + std::to_string(Pid) + "/comm");
    if (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    return comm;
}

std::string NamespaceOf(pid_t Pid, const char* Kind)
{
    std::error_code e;
    return std::filesystem::read_symlink("/proc/" + std::to_string(Pid) + "/ns/" + Kind, e).string();
}

int FreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        throw std::runtime_error("no free loopback port");
    close(s);
    return ntohs(a.sin_port);
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Station::Station(const std::string& Page, double Delay, const std::vector<std::string>& Extra)
{
    std::vector<std::string> argv = {PYTHON, FIXTURE,   "--page", Page, "--log", dir_.Path() + "/requests.jsonl",
                                     "--media", STATION_MEDIA};
    if (Delay > 0) {
        argv.push_back("--delay");
        argv.push_back(std::to_string(Delay));
    }
    argv.insert(argv.end(), Extra.begin(), Extra.end());
    process_ = std::make_unique<Process>(argv, std::map<std::string, std::string>{}, dir_.Path());
    if (!WaitFor(
            [&] {
                std::string out = process_->Stdout();
                return std::sscanf(out.c_str(), "PORT %d\nCONTROL %d", &port_, &control_) == 2;
            },
            60s))
        throw std::runtime_error("the station fixture did not start: " + process_->Stderr());
}

Station::~Station()
{
    kill(process_->Pid(), SIGTERM);
    process_->Wait(5s);
}

std::vector<nlohmann::json> Station::Requests() const
{
    std::vector<nlohmann::json> requests;
    std::istringstream in(ReadFile(dir_.Path() + "/requests.jsonl"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        // The log's other lines tell what each stream connection sent.
        auto entry = nlohmann::json::parse(line);
        if (entry.contains("method"))
            requests.push_back(std::move(entry));
    }
    return requests;
}

nlohmann::json Station::Control(const std::string& Query) const
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(control_));
    if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (s >= 0)
            close(s);
        throw std::runtime_error("cannot reach the station's control endpoint");
    }
    const std::string request = "GET " + Query + " HTTP/1.0\r\n\r\n";
    std::string answer;
    if (write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        for (ssize_t n; (n = read(s, buffer, sizeof buffer)) > 0;)
            answer.append(buffer, static_cast<size_t>(n));
    }
    close(s);
    const auto body = answer.find("\r\n\r\n");
    if (answer.rfind("HTTP/1.0 200", 0) != 0 || body == std::string::npos)
        throw std::runtime_error("the station's control endpoint refused " + Query + ": " + answer);
    return nlohmann::json::parse(answer.substr(body + 4));
}

namespace {
Station::Fault FaultOf(const nlohmann::json& F)
{
    return {F["kind"].get<std::string>(), F["start"].get<double>(), F["end"].get<double>()};
}
}  // namespace

Station::Fault Station::Cut(const std::string& Kind, double Seconds, const std::string& Streams)
{
    return FaultOf(Control("/fault?kind=" + Kind + "&seconds=" + std::to_string(Seconds) +
                           (Streams.empty() ? "" : "&streams=" + Streams)));
}

std::vector<Station::Fault> Station::Faults() const
{
    std::vector<Fault> faults;
    for (const auto& f : Control("/faults"))
        faults.push_back(FaultOf(f));
    return faults;
}

std::vector<nlohmann::json> Station::Streams() const
{
    return Control("/streams").get<std::vector<nlohmann::json>>();
}

int Station::CountBetween(const std::string& Url, double From, double To) const
{
    int n = 0;
    for (const auto& r : Requests())
        n += r["url"].get<std::string>() == Url && r["time"].get<double>() >= From && r["time"].get<double>() <= To;
    return n;
}

bool Station::Painted() const
{
    for (const auto& r : Requests())
        if (r["url"].get<std::string>().find("/dodor/fm/painted") != std::string::npos)
            return true;
    return false;
}

int Station::CountOf(const std::string& Url) const
{
    int n = 0;
    for (const auto& r : Requests())
        n += r["url"].get<std::string>() == Url;
    return n;
}

std::vector<std::string> Station::PlayerEvents() const
{
    const std::string prefix = "http://app.rurive.com/dodor/fm/event?e=";
    std::vector<std::string> events;
    for (const auto& r : Requests()) {
        const std::string url = r["url"].get<std::string>();
        if (url.rfind(prefix, 0) == 0)
            events.push_back(url.substr(prefix.size()));
    }
    return events;
}

SoundServer::SoundServer()
{
    const std::string socket = dir_.Path() + "/native";
    // No configuration of the machine's or the user's is read (-n); the
    // sink comes first, so that it exists once the socket does.
    const std::map<std::string, std::string> env = {
        {"HOME", dir_.Path()}, {"XDG_RUNTIME_DIR", dir_.Path()}, {"XDG_CONFIG_HOME", dir_.Path()},
        {"PULSE_RUNTIME_PATH", dir_.Path()}, {"DISPLAY", ""}, {"DBUS_SESSION_BUS_ADDRESS", ""}};
    server_ = std::make_unique<Process>(
        std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                 "--disable-shm=yes", "--log-target=stderr",
                                 "-Lmodule-null-sink sink_name=box rate=" + std::to_string(kRate),
                                 "-Lmodule-native-protocol-unix auth-anonymous=1 socket=" + socket},
        env, out_.Path());
    if (!WaitFor([&] { return std::filesystem::exists(socket); }, 20s))
        throw std::runtime_error("the sound server did not start: " + server_->Stderr());
    recorder_ = std::make_unique<Process>(
        std::vector<std::string>{"parec", "--device=box.monitor", "--format=s16le", "--channels=1",
                                 "--rate=" + std::to_string(kRate), "--raw", "--latency-msec=20"},
        ToolEnv(), out_.Path());
    // The monitor delivers silence while nothing plays, so samples arrive
    // from the start.
    if (!WaitFor([&] { return !recorder_->Stdout().empty() || !recorder_->Running(); }, 20s) ||
        !recorder_->Running())
        throw std::runtime_error("cannot record the sound server: " + recorder_->Stderr());
}

std::map<std::string, std::string> SoundServer::Env() const
{
    return {{"PULSE_SERVER", "unix:" + dir_.Path() + "/native"}};
}

std::map<std::string, std::string> SoundServer::ToolEnv() const
{
    auto env = Env();
    env.insert({{"HOME", dir_.Path()}, {"XDG_CONFIG_HOME", dir_.Path()}, {"XDG_RUNTIME_DIR", dir_.Path()}});
    return env;
}

std::vector<short> SoundServer::Recorded(size_t From) const
{
    // Read from the sample on, not whole: long tests record minutes.
    std::ifstream in(recorder_->StdoutPath(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(From * 2));
    std::stringstream s;
    s << in.rdbuf();
    const std::string raw = in ? s.str() : std::string();
    std::vector<short> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

size_t SoundServer::Samples() const
{
    std::error_code error;
    const auto size = std::filesystem::file_size(recorder_->StdoutPath(), error);
    return error ? 0 : static_cast<size_t>(size / 2);
}

bool SoundServer::Playing(double Frequency, std::chrono::milliseconds Window) const
{
    const size_t n = static_cast<size_t>(kRate) * Window.count() / 1000;
    const size_t total = Samples();
    if (total < n)
        return false;
    std::vector<short> last = Recorded(total - n);
    last.resize(n);
    return HasTone(last, Frequency);
}

double SoundServer::Level(std::chrono::milliseconds Window) const
{
    const std::vector<short> all = Recorded();
    const size_t n = static_cast<size_t>(kRate) * Window.count() / 1000;
    if (n == 0 || all.size() < n)
        return -1;
    return Rms(all.data() + (all.size() - n), n);
}

double Rms(const short* Samples, size_t Count)
{
    double sum = 0;
    for (size_t i = 0; i < Count; ++i)
        sum += static_cast<double>(Samples[i]) * Samples[i];
    return Count ? std::sqrt(sum / Count) / 32768.0 : 0.0;
}

bool SoundServer::WaitForTone(double Frequency, std::chrono::milliseconds Timeout) const
{
    return WaitFor([&] { return Playing(Frequency); }, Timeout);
}

double SoundServer::FirstTone(double Frequency, size_t From) const
{
    const std::vector<short> all = Recorded(From);
    const size_t step = kRate / 20, window = kRate / 4;
    for (size_t start = 0; start + window <= all.size(); start += step)
        if (HasTone(std::vector<short>(all.begin() + static_cast<long>(start),
                                       all.begin() + static_cast<long>(start + window)),
                    Frequency))
            return static_cast<double>(From + start) / kRate;
    return -1;
}

bool HasTone(const std::vector<short>& Samples, double Frequency, int Rate)
{
    if (Samples.empty())
        return false;
    // Goertzel: the signal's component at Frequency.
    const double n = static_cast<double>(Samples.size());
    const double w = 2 * M_PI * Frequency / Rate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0;
    for (short x : Samples) {
        const double s = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
        energy += static_cast<double>(x) * x;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    const double amplitude = 2 * std::sqrt(std::max(power, 0.0)) / n;
    const double meanSquare = energy / n;
    // A sine of amplitude A has a mean square of A * A / 2.
    const double share = meanSquare > 0 ? amplitude * amplitude / 2 / meanSquare : 0;
    return amplitude > 32768.0 / 20 && share > 0.5;
}

void Image::SavePpm(const std::string& Path) const
{
    std::ofstream out(Path, std::ios::binary);
    out << "P6\n" << width_ << " " << height_ << "\n255\n";
    for (const Pixel& p : pixels_)
        out.put(static_cast<char>(p.R)).put(static_cast<char>(p.G)).put(static_cast<char>(p.B));
}

namespace {
// Xlib's default handler ends the process on any error, leaving the
// programs under test running; a window that went away is no reason to.
int lastXError = 0;
int RecordXError(Display*, XErrorEvent* e)
{
    lastXError = e->error_code;
    return 0;
}
}  // namespace

XServer::XServer() : display_(XOpenDisplay(nullptr))
{
    if (!display_)
        throw std::runtime_error("cannot open the test display");
    XSetErrorHandler(RecordXError);
}

XServer::~XServer()
{
    XCloseDisplay(display_);
}

std::vector<long> XServer::CardinalProperty(XWindow W, const char* Name)
{
    std::vector<long> values;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, W, XInternAtom(display_, Name, False), 0, 1 << 20, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        if (format == 32)
            values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        XFree(data);
    }
    return values;
}

std::string XServer::Property(XWindow W, const char* Name)
{
    std::string value;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, W, XInternAtom(display_, Name, False), 0, 1 << 20, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
        if (format == 8)
            value.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return value;
}

std::string XServer::Title(XWindow W)
{
    return Property(W, "_NET_WM_NAME");
}

std::pair<std::string, std::string> XServer::WmClass(XWindow W)
{
    std::string raw = Property(W, "WM_CLASS");
    auto nul = raw.find('\0');
    if (nul == std::string::npos)
        return {raw, ""};
    std::string cls = raw.substr(nul + 1);
    if (!cls.empty() && cls.back() == '\0')
        cls.pop_back();
    return {raw.substr(0, nul), cls};
}

std::vector<XWindow> XServer::WindowsOf(pid_t Pid, const std::string& TitleFilter)
{
    std::vector<XWindow> found;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    XSync(display_, False);
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable)
            continue;
        auto pid = CardinalProperty(children[i], "_NET_WM_PID");
        if (pid.empty() || pid[0] != Pid)
            continue;
        if (!TitleFilter.empty() && Title(children[i]) != TitleFilter)
            continue;
        found.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return found;
}

XWindow XServer::WaitForWindow(pid_t Pid, const std::string& TitleFilter, std::chrono::milliseconds Timeout)
{
    XWindow w = 0;
    WaitFor(
        [&] {
            auto all = WindowsOf(Pid, TitleFilter);
            if (!all.empty())
                w = all.front();
            return w != 0;
        },
        Timeout);
    return w;
}

Rect XServer::Geometry(XWindow W)
{
    XWindowAttributes a;
    XGetWindowAttributes(display_, W, &a);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display_, W, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

Rect XServer::Client(XWindow W, bool Skinned)
{
    Rect g = Geometry(W);
    if (Skinned)
        g = {g.X + kFrameLeft, g.Y + kTitleHeight, g.Width - kFrameLeft - kFrameRight,
             g.Height - kTitleHeight - kFrameBottom};
    return g;
}

Image XServer::Capture(const Rect& Area)
{
    XSync(display_, False);
    XImage* xi = XGetImage(display_, DefaultRootWindow(display_), Area.X, Area.Y, Area.Width, Area.Height, AllPlanes,
                           ZPixmap);
    if (!xi)
        throw std::runtime_error("XGetImage failed with X error " + std::to_string(lastXError));
    Image img(Area.Width, Area.Height);
    for (int y = 0; y < Area.Height; ++y)
        for (int x = 0; x < Area.Width; ++x) {
            unsigned long p = XGetPixel(xi, x, y);
            img.Set(x, y,
                    {static_cast<unsigned char>((p & xi->red_mask) >> 16),
                     static_cast<unsigned char>((p & xi->green_mask) >> 8),
                     static_cast<unsigned char>(p & xi->blue_mask)});
        }
    XDestroyImage(xi);
    return img;
}

Image XServer::SettledCapture(const Rect& Area, std::optional<Rect> Watch, std::chrono::milliseconds Timeout)
{
    const Rect watch = Watch.value_or(Area);
    // Drawn (not one flat colour) and alike in three captures in a row: a
    // window that has not painted yet is also still.
    auto drawn = [](const Image& I) {
        for (int y = 0; y < I.Height(); ++y)
            for (int x = 0; x < I.Width(); ++x)
                if (!(I.At(x, y) == I.At(0, 0)))
                    return true;
        return false;
    };
    Image last = Capture(watch);
    int alike = 0;
    WaitFor(
        [&] {
            Image now = Capture(watch);
            alike = now == last && drawn(now) ? alike + 1 : 0;
            last = std::move(now);
            return alike >= 2;
        },
        Timeout);
    return Capture(Area);
}

void XServer::Click(int X, int Y, unsigned Button)
{
    MovePointer(X, Y);
    std::this_thread::sleep_for(50ms);
    XTestFakeButtonEvent(display_, Button, True, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(30ms);
    XTestFakeButtonEvent(display_, Button, False, CurrentTime);
    XSync(display_, False);
}

void XServer::ClickBurst(int X, int Y, size_t Count)
{
    MovePointer(X, Y);
    for (size_t i = 0; i < Count; ++i) {
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    }
    XSync(display_, False);
}

void XServer::MovePointer(int X, int Y)
{
    XTestFakeMotionEvent(display_, -1, X, Y, CurrentTime);
    XSync(display_, False);
}

void XServer::Focus(XWindow W)
{
    if (!W) {
        // A window of the test's own takes the focus, as another program's would.
        if (!elsewhere_) {
            elsewhere_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 4, 4, 0, 0, 0);
            XMapWindow(display_, elsewhere_);
            XSync(display_, False);
            std::this_thread::sleep_for(100ms);
        }
        W = elsewhere_;
    }
    XSetInputFocus(display_, W, RevertToNone, CurrentTime);
    XSync(display_, False);
}

void XServer::Key(const char* Keysym, const std::vector<const char*>& Modifiers)
{
    for (const char* m : Modifiers)
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XStringToKeysym(m)), True, CurrentTime);
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(Keysym));
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    for (auto it = Modifiers.rbegin(); it != Modifiers.rend(); ++it)
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XStringToKeysym(*it)), False, CurrentTime);
    XSync(display_, False);
}

void XServer::Drag(int FromX, int FromY, int ToX, int ToY)
{
    XTestFakeMotionEvent(display_, -1, FromX, FromY, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(100ms);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XSync(display_, False);
    for (int i = 1; i <= 10; ++i) {
        std::this_thread::sleep_for(30ms);
        XTestFakeMotionEvent(display_, -1, FromX + (ToX - FromX) * i / 10, FromY + (ToY - FromY) * i / 10,
                             CurrentTime);
        XSync(display_, False);
    }
    std::this_thread::sleep_for(100ms);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
}

void XServer::WatchRoot()
{
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
}

bool XServer::RootReceived(const char* Type, XWindow W, std::chrono::milliseconds Timeout)
{
    const Atom type = XInternAtom(display_, Type, False);
    return WaitFor(
        [&] {
            while (XPending(display_)) {
                XEvent e;
                XNextEvent(display_, &e);
                if (e.type == ClientMessage && e.xclient.message_type == type && e.xclient.window == W)
                    return true;
            }
            return false;
        },
        Timeout);
}

void XServer::ReserveWorkArea(const Rect& Area)
{
    const Window root = DefaultRootWindow(display_);
    const auto atom = [&](const char* Name) { return XInternAtom(display_, Name, False); };
    const auto set = [&](Window W, const char* Name, Atom Type, const long* Values, int Count) {
        XChangeProperty(display_, W, atom(Name), Type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(Values), Count);
    };
    // The check window lives as long as this connection: a claim whose
    // window is gone counts for nothing.
    const long check = static_cast<long>(XCreateSimpleWindow(display_, root, -10, -10, 1, 1, 0, 0, 0));
    set(static_cast<Window>(check), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &check, 1);
    set(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &check, 1);
    const long supported[] = {static_cast<long>(atom("_NET_WORKAREA"))};
    set(root, "_NET_SUPPORTED", XA_ATOM, supported, 1);
    const long area[] = {Area.X, Area.Y, Area.Width, Area.Height};
    set(root, "_NET_WORKAREA", XA_CARDINAL, area, 4);
    XSync(display_, False);
}

void XServer::ParkPointer()
{
    XTestFakeMotionEvent(display_, -1, 0, 0, CurrentTime);
    XSync(display_, False);
}

void XServer::RequestClose(XWindow W)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = W;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, W, False, NoEventMask, &e);
    XFlush(display_);
}

StandInOpener::StandInOpener()
{
    const std::string script = dir_.Path() + "/xdg-open";
    // The environment as the opener got it (the shell drops the names it
    // cannot take, with dots in them, from its own).
    std::ofstream(script) << "#!/bin/sh\ntr '\\0' '\\n' < /proc/$$/environ | grep '^PULSE_PROP' >> \""
                          << EnvironmentRecord()
                          << "\"\nprintf '%s|%s\\n' \"$#\" \"$*\" >> \"" << Record()
                          << "\"\nexec sleep \"${STANDIN_SLEEP:-0}\"\n";
    chmod(script.c_str(), 0755);
}

std::string StandInOpener::SearchPath() const
{
    return Dir() + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
}

namespace {
std::vector<std::string> Lines(const std::string& Path)
{
    std::istringstream in(ReadFile(Path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
}  // namespace

std::vector<std::string> StandInOpener::Launches() const
{
    return Lines(Record());
}

std::vector<std::string> StandInOpener::SoundProperties() const
{
    return Lines(EnvironmentRecord());
}

MusicBox::MusicBox(const std::string& Proxy, const std::map<std::string, std::string>& Env, const std::string& Program)
{
    std::map<std::string, std::string> env = {
        {"HOME", home_.Path()},      {"TMPDIR", tmp_.Path()},     {"http_proxy", Proxy},
        {"XDG_RUNTIME_DIR", runtime_.Path()},
        {"XDG_CONFIG_HOME", ""},     {"XDG_CACHE_HOME", ""},      {"XDG_DATA_HOME", ""},
        {"no_proxy", ""},            {"GDK_BACKEND", ""},         {"GDK_SCALE", ""},
    };
    for (const auto& [k, v] : Env)
        env[k] = v;
    process_ = std::make_unique<Process>(std::vector<std::string>{Program}, env, out_.Path());
}

Playing::Playing(const std::string& Page, const std::vector<std::string>& Fixture,
                 const std::map<std::string, std::string>& Env)
    : station(Page, 0, Fixture), box(station.ProxyUrl(), [&] {
          auto env = sound.Env();
          env.insert(Env.begin(), Env.end());
          return env;
      }())
{
    window = screen.WaitForWindow(box.Proc().Pid(), kCaption);
}

pid_t Playing::Helper(const std::string& Name)
{
    pid_t pid = 0;
    WaitFor(
        [&] {
            auto found = DescendantsNamed(box.Proc().Pid(), Name);
            pid = found.size() == 1 ? found.front() : 0;
            return pid != 0;
        },
        20s);
    return pid;
}

std::optional<int> Playing::Close()
{
    screen.RequestClose(window);
    return box.Proc().Wait(20s);
}

namespace {
constexpr const char* kNamespaceRun = "RURIVE_E2E_OWN_NETWORK";
}

bool InOwnNetworkNamespace(std::chrono::seconds Timeout)
{
    if (getenv(kNamespaceRun)) {
        // Loopback is the only interface there is: this is no namespace of the machine's.
        std::vector<std::string> names;
        if (struct if_nameindex* all = if_nameindex()) {
            for (struct if_nameindex* i = all; i->if_index != 0; ++i)
                names.push_back(i->if_name);
            if_freenameindex(all);
        }
        if (names != std::vector<std::string>{"lo"})
            throw std::runtime_error("not in a network namespace of the test's own");
        SetNetwork(true);
        return true;
    }
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> argv = {"unshare", "--net"};
    // Without root, a user namespace of its own gives the right to set up the network.
    if (geteuid() != 0)
        argv.push_back("--map-root-user");
    argv.insert(argv.end(), {"--", std::filesystem::read_symlink("/proc/self/exe").string(),
                             std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()});
    TempDir out;
    Process run(argv, {{kNamespaceRun, "1"}}, out.Path());
    const auto code = run.Wait(Timeout);
    std::printf("%s", run.Stdout().c_str());
    EXPECT_EQ(code, 0) << "the run in a network namespace of its own " << (code ? "failed" : "took too long")
                       << run.Stderr();
    return false;
}

void SetNetwork(bool Up)
{
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        throw std::runtime_error("no socket to set up the network with");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool done = ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(Up ? request.ifr_flags | IFF_UP : request.ifr_flags & ~IFF_UP);
    done = done && ioctl(s, SIOCSIFFLAGS, &request) == 0;
    if (done && Up) {
        // The default route: with it, and only with it, GLib's network
        // monitor says a network is there. Taking loopback down removes it.
        rtentry route{};
        for (sockaddr* a : {&route.rt_dst, &route.rt_genmask}) {
            auto* in = reinterpret_cast<sockaddr_in*>(a);
            in->sin_family = AF_INET;
            in->sin_addr.s_addr = htonl(INADDR_ANY);
        }
        char device[] = "lo";
        route.rt_dev = device;
        route.rt_flags = RTF_UP;
        done = ioctl(s, SIOCADDRT, &route) == 0 || errno == EEXIST;
    }
    const int error = errno;
    close(s);
    if (!done)
        throw std::runtime_error(std::string("cannot set the network ") + (Up ? "up" : "down") + ": " +
                                 std::strerror(error));
}

}  // namespace e2e

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new XvfbEnvironment);
    return RUN_ALL_TESTS();
}
