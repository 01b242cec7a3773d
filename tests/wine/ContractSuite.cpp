// The backend-contract suite, built for Windows, run under Wine in this
// program's X server and network namespace.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "WineHarness.h"

#if WINDOWS_CONTRACT_SUITE
namespace {

using namespace wine;

class ContractSuite : public WineTest {};

// The suite's output, for a failure's message. CTest takes "[  SKIPPED ]"
// anywhere in a test's output for the test's own skip, so the suite's
// skipped tests would have this test's failure reported as a skip.
std::string Shown(std::string Out)
{
    for (size_t at; (at = Out.find("[  SKIPPED ]")) != std::string::npos;)
        Out.replace(at, 12, "[ skipped  ]");
    return Out;
}

TEST_F(ContractSuite, PassesOnTheWindowsBackend)
{
    WINE_SMOKE_ONLY_UNDER_QEMU();
    const std::string report = Setup::Get().OutDir() + "/contract.xml";
    std::remove(report.c_str());
    WineProcess suite({Setup::Get().Program("contract_win32_tests.exe"), "--gtest_output=xml:" + WinePath(report)});
    const auto code = suite.Proc().Wait(310s);
    std::ifstream in(report);
    std::stringstream xml;
    xml << in.rdbuf();
    EXPECT_EQ(code, 0) << Shown(suite.Proc().Stdout()) << suite.Proc().Stderr();
    // A suite that ran nothing has not passed.
    std::smatch tests;
    const std::string text = xml.str();
    ASSERT_TRUE(std::regex_search(text, tests, std::regex("<testsuites tests=\"([0-9]+)\" failures=\"([0-9]+)\"")))
        << "no report: " << Shown(suite.Proc().Stdout());
    EXPECT_GT(std::stoi(tests[1]), 0);
    EXPECT_EQ(tests[2], "0") << Shown(suite.Proc().Stdout());
}

// Windows N and KN have no Media Foundation: the DLL turned off, the view's
// own test of it says what it then shows.
TEST_F(ContractSuite, ViewWithoutMediaFoundationSaysWhatToInstall)
{
    WINE_SMOKE_ONLY_UNDER_QEMU();
    const std::string report = Setup::Get().OutDir() + "/no-media-foundation.xml";
    std::remove(report.c_str());
    WineProcess suite({Setup::Get().Program("contract_win32_tests.exe"),
                       "--gtest_filter=BrowserHost.WithoutMediaFoundationTheViewSaysWhatToInstall",
                       "--gtest_output=xml:" + WinePath(report)},
                      {{"WINEDLLOVERRIDES", Setup::Get().Env().at("WINEDLLOVERRIDES") + ";mfplat=d"},
                       {"NO_MEDIA_FOUNDATION", "1"}});
    EXPECT_EQ(suite.Proc().Wait(310s), 0) << Shown(suite.Proc().Stdout()) << suite.Proc().Stderr();
    std::ifstream in(report);
    std::stringstream xml;
    xml << in.rdbuf();
    EXPECT_NE(xml.str().find("<testsuites tests=\"1\" failures=\"0\""), std::string::npos) << xml.str();
}

}  // namespace
#endif
