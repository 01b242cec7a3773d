#include "WineHarness.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wine {

Setup::Setup() : build_(kBuildDir), out_(kOutDir)
{
    const std::string file = std::string(kPrefixDir) + "/wine.env";
    std::istringstream in(ReadFile(file));
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            env_[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (!env_.count("LOADER"))
        throw std::runtime_error(file + " names no loader: the prefix was not made");
    std::filesystem::create_directories(out_);
}

const Setup& Setup::Get()
{
    static const Setup setup;
    return setup;
}

std::vector<std::string> Setup::Loader() const
{
    std::vector<std::string> words;
    std::istringstream in(env_.at("LOADER"));
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

std::map<std::string, std::string> Setup::Env() const
{
    std::map<std::string, std::string> env;
    for (const auto& [k, v] : env_)
        if (k != "LOADER" && k != "MODE")
            env[k] = v;
    return env;
}

std::string WinePath(const std::string& UnixPath)
{
    std::string path = "Z:" + std::filesystem::absolute(UnixPath).lexically_normal().string();
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::map<std::string, uintmax_t> Tree(const std::string& Dir)
{
    std::map<std::string, uintmax_t> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(Dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink())
            files[std::filesystem::relative(it->path(), Dir).string()] = 0;
        else if (it->is_regular_file())
            files[std::filesystem::relative(it->path(), Dir).string()] = it->file_size();
    }
    return files;
}

WineProcess::WineProcess(const std::vector<std::string>& Args, const std::map<std::string, std::string>& Env,
                         int Seconds)
{
    const Setup& setup = Setup::Get();
    std::vector<std::string> argv = {"timeout", "-k", "5", std::to_string(Seconds)};
    const auto loader = setup.Loader();
    argv.insert(argv.end(), loader.begin(), loader.end());
    argv.insert(argv.end(), Args.begin(), Args.end());
    std::map<std::string, std::string> env = setup.Env();
    env["DISPLAY"] = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    for (const auto& [k, v] : Env)
        env[k] = v;
    process_ = std::make_unique<Process>(argv, env, setup.OutDir());
}

std::string RunToEnd(const std::vector<std::string>& Args, const std::map<std::string, std::string>& Env)
{
    WineProcess run(Args, Env, 120);
    const auto code = run.Proc().Wait(130s);
    if (code != 0) {
        ADD_FAILURE() << Args.front() << " ended with " << (code ? std::to_string(*code) : "no exit") << ": "
                      << run.Proc().Stderr();
        return "";
    }
    return run.Proc().Stdout();
}

namespace {
nlohmann::json Probe(const std::string& Command, const std::string& Argument)
{
    const std::string out = RunToEnd({Setup::Get().Program("winprobe.exe"), Command, Argument});
    if (out.empty())
        return nullptr;
    return nlohmann::json::parse(out);
}
}  // namespace

nlohmann::json ProbeWindows(const std::string& Title)
{
    return Probe("windows", Title);
}

nlohmann::json ProbeVersion(const std::string& Program)
{
    return Probe("version", WinePath(Program));
}

nlohmann::json ProbeIcon(const std::string& Program)
{
    return Probe("icon", WinePath(Program));
}

nlohmann::json ProbeFocus(const std::string& Title)
{
    return Probe("focus", Title);
}

nlohmann::json ProbeManifest(const std::string& Program)
{
    return Probe("manifest", WinePath(Program));
}

nlohmann::json ProbeSignature(const std::string& Program, const std::string& Root)
{
    std::vector<std::string> args = {Setup::Get().Program("winprobe.exe"), "signature", WinePath(Program)};
    if (!Root.empty())
        args.push_back(WinePath(Root));
    const std::string out = RunToEnd(args);
    return out.empty() ? nlohmann::json() : nlohmann::json::parse(out);
}

nlohmann::json ProbeLimited(const std::vector<std::string>& Args)
{
    // One command line: the program quoted, the arguments as they are.
    std::string line = "\"" + Args.front() + "\"";
    for (size_t i = 1; i < Args.size(); ++i)
        line += " " + Args[i];
    return Probe("limited", line);
}

std::vector<XWindow> WindowsTitled(XServer& Screen, const std::string& Title)
{
    std::vector<XWindow> found;
    Display* d = Screen.Get();
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    XSync(d, False);
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
            Screen.Title(children[i]) == Title)
            found.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return found;
}

XWindow WaitForTitled(XServer& Screen, const std::string& Title, std::chrono::milliseconds Timeout)
{
    XWindow w = 0;
    WaitFor(
        [&] {
            auto all = WindowsTitled(Screen, Title);
            w = all.empty() ? 0 : all.front();
            return w != 0;
        },
        Timeout);
    return w;
}

namespace {
void Wineserver(const char* Option)
{
    const Setup& setup = Setup::Get();
    Process server({"timeout", "-k", "5", "120", setup.Env().at("WINESERVER"), Option}, setup.Env(), setup.OutDir());
    server.Wait(130s);
}
}  // namespace

void KillWineserver()
{
    Wineserver("-k");
}

void WaitForWineserver()
{
    Wineserver("-w");
}

}  // namespace wine
