// Running the Windows program under Wine in the test's X server: the prefix
// a run prepared (wineprefix.py), the programs of one Windows build, and the
// probe that reads what X cannot tell.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../e2e/Harness.h"

namespace wine {

using namespace e2e;

// Where the tests of one Windows build find things, compiled into each
// build's test program: the prefix wineprefix.py made (its --dir), the
// Windows build's folder of programs, and a folder for the tests' output.
extern const char* const kPrefixDir;
extern const char* const kBuildDir;
extern const char* const kOutDir;
// What builds this build's installer: its strip, and NSIS's target (empty
// for the default, a 32-bit installer).
extern const char* const kStrip;
extern const char* const kNsisTarget;

// The prefix of this run and the Windows build under test.
class Setup {
public:
    static const Setup& Get();

    // The command that runs a Windows program: Wine's loader, under QEMU
    // where the kernel runs no 32-bit programs.
    std::vector<std::string> Loader() const;
    bool UnderQemu() const { return env_.at("MODE") == "qemu"; }
    // The environment every Wine call gets: prefix, home, overrides, display.
    std::map<std::string, std::string> Env() const;
    std::string Program(const std::string& Name) const { return build_ + "/" + Name; }
    std::string OutDir() const { return out_; }
    std::string Prefix() const { return env_.at("WINEPREFIX"); }

private:
    Setup();
    std::map<std::string, std::string> env_;
    std::string build_, out_;
};

// A Unix path as Wine's drive Z: names it.
std::string WinePath(const std::string& UnixPath);

// The files of a directory tree with their sizes, not following links.
std::map<std::string, uintmax_t> Tree(const std::string& Dir);

// A Windows program under Wine, with a time limit on the whole run.
class WineProcess {
public:
    WineProcess(const std::vector<std::string>& Args, const std::map<std::string, std::string>& Env = {},
                int Seconds = 300);
    Process& Proc() { return *process_; }

private:
    std::unique_ptr<Process> process_;
};

// Runs a program to its end and returns its standard output; fails the test
// on a non-zero exit code.
std::string RunToEnd(const std::vector<std::string>& Args, const std::map<std::string, std::string>& Env = {});

// The probe's view of the window titled Title and all its descendants.
nlohmann::json ProbeWindows(const std::string& Title);
nlohmann::json ProbeVersion(const std::string& Program);
nlohmann::json ProbeIcon(const std::string& Program);
// The keyboard focus of the thread that owns the window titled Title: the
// focused window first in "chain", then its ancestors up to the top level.
nlohmann::json ProbeFocus(const std::string& Title);
// A program file's manifest as the system reads it: "runLevel" (1 as the
// invoker, 2 the highest available, 3 the administrator), "uiAccess",
// "supportedOS" (the GUIDs), "dpiAware", "dpiAwareness", "commonControls6".
nlohmann::json ProbeManifest(const std::string& Program);
// Runs Args (a Windows program and its arguments) as a user without the
// administrators' rights, to its end and the end of all it started:
// "started" (the program file of each process in turn, "?" for one gone
// before it could be asked), "exitCode", and "stillRunning" (how many had
// not ended a minute on).
nlohmann::json ProbeLimited(const std::vector<std::string>& Args);
// A program file's Authenticode signature as the system sees it:
// "securityDirectorySize", "certificateType" (2: PKCS#7 signed data) and
// "trust" (WinVerifyTrust's HRESULT, 0 when trusted), after adding the DER
// certificate Root, where given, to the user's trusted roots.
nlohmann::json ProbeSignature(const std::string& Program, const std::string& Root = "");

// The mapped top-level X windows titled Title (whatever process made them).
std::vector<XWindow> WindowsTitled(XServer& Screen, const std::string& Title);
XWindow WaitForTitled(XServer& Screen, const std::string& Title, std::chrono::milliseconds Timeout = 60s);

// Ends every Wine process of the prefix and its server.
void KillWineserver();
// Waits until every Wine process of the prefix has ended and its server
// with them, which is when Wine writes the registry to disk.
void WaitForWineserver();

// A test of the Windows program: ends every Wine process of the prefix
// afterwards, so that no test sees another's leftovers.
class WineTest : public testing::Test {
protected:
    void TearDown() override { KillWineserver(); }
};

}  // namespace wine

// Under QEMU only the smoke set runs (start, window, a click, the
// resources, exit 0); the other tests skip there.
#define WINE_SMOKE_ONLY_UNDER_QEMU()                                                                  \
    if (wine::Setup::Get().UnderQemu())                                                               \
    GTEST_SKIP() << "32-bit Wine runs under QEMU here: only the smoke set"
