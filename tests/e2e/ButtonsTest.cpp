// The link buttons, clicked for real, with a stand-in opener on PATH that
// records what it was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Harness.h"

using namespace e2e;

namespace {

class Buttons : public testing::Test {
protected:
    void Start(const std::map<std::string, std::string>& Extra = {})
    {
        std::map<std::string, std::string> env = {{"PATH", opener_.SearchPath()}};
        for (const auto& [k, v] : Extra)
            env[k] = v;
        box_ = std::make_unique<MusicBox>(station_.ProxyUrl(), env);
        window_ = screen_.WaitForWindow(box_->Proc().Pid(), kCaption);
        ASSERT_NE(window_, 0u) << box_->Proc().Stderr();
        origin_ = screen_.Client(window_);
        TopRow();  // the first frame is drawn
    }
    // The client area once the button row has stopped changing.
    Image TopRow()
    {
        return screen_.SettledCapture(origin_, Rect{origin_.X, origin_.Y, origin_.Width, 50});
    }
    void ClickClient(int X, int Y) { screen_.Click(origin_.X + X, origin_.Y + Y); }
    bool WaitForLaunches(size_t N) { return WaitFor([&] { return opener_.Launches().size() >= N; }, 10s); }
    void TearDown() override
    {
        if (box_ && window_) {
            screen_.RequestClose(window_);
            EXPECT_EQ(box_->Proc().Wait(15s), 0);
        }
    }

    Station station_;
    StandInOpener opener_;
    XServer screen_;
    std::unique_ptr<MusicBox> box_;
    XWindow window_ = 0;
    Rect origin_;
};

TEST_F(Buttons, ClicksHandTheButtonsAddressUnchangedToTheOpener)
{
    Start();
    const struct {
        int X, Y;
        const char* Address;
    } clicks[] = {
        {52, 25, "http://hao.rurive.com/"},          {103, 10, "http://hao.rurive.com/"},
        {104, 10, "http://shop.rurive.com/"},        {156, 25, "http://shop.rurive.com/"},
        {208, 10, "http://mall.rurive.com/"},        {260, 40, "http://mall.rurive.com/"},
        {312, 10, "http://down.rurive.com/viz.exe"}, {416, 25, "http://down.rurive.com/viz.exe"},
        {517, 25, "http://down.rurive.com/viz.exe"},
        {309, 454, "http://down.rurive.com/viz.exe"},  // the upgrade button over the page
    };
    size_t n = 0;
    for (const auto& c : clicks) {
        ClickClient(c.X, c.Y);
        ASSERT_TRUE(WaitForLaunches(++n)) << "no launch for a click at (" << c.X << ", " << c.Y << ")";
        EXPECT_EQ(opener_.Launches().back(), std::string("1|") + c.Address) << "click at (" << c.X << ", " << c.Y << ")";
    }
    // Outside every button: the gap between the row and the page, and the
    // page. A click on a button after them shows they have been handled.
    ClickClient(200, 51);
    ClickClient(100, 300);
    ClickClient(52, 25);
    ASSERT_TRUE(WaitForLaunches(n + 1));
    EXPECT_EQ(opener_.Launches().size(), n + 1);
    EXPECT_EQ(opener_.Launches().back(), "1|http://hao.rurive.com/");
}

TEST_F(Buttons, ClickReturnsAtOnceWhileTheBrowserIsStillStarting)
{
    Start({{"STANDIN_SLEEP", "30"}});
    ClickClient(52, 25);
    ASSERT_TRUE(WaitForLaunches(1));
    const auto before = std::chrono::steady_clock::now();
    ClickClient(156, 25);
    ASSERT_TRUE(WaitForLaunches(2)) << "the first launch blocked the window";
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_EQ(opener_.Launches()[1], "1|http://shop.rurive.com/");
}

TEST_F(Buttons, RepeatedClicksEachLaunchAndLeaveNoZombie)
{
    Start();
    for (size_t i = 0; i < 20; ++i) {
        ClickClient(52, 25);
        ASSERT_TRUE(WaitForLaunches(i + 1)) << "click " << i + 1;
    }
    EXPECT_EQ(opener_.Launches().size(), 20u);
    EXPECT_TRUE(WaitFor([&] { return ZombiesOf(box_->Proc().Pid()).empty(); }, 5s))
        << ZombiesOf(box_->Proc().Pid()).size() << " launches left unreaped";
}

bool SameImage(const Image& A, const Image& B)
{
    for (int y = 0; y < A.Height(); ++y)
        for (int x = 0; x < A.Width(); ++x)
            if (!(A.At(x, y) == B.At(x, y)))
                return false;
    return true;
}

constexpr size_t kStorm = 1000;

// While a storm of clicks is being launched, the pointer moves to the next
// button: its hot face must be drawn while the launches are still being
// started (a window that waits for them repaints only after the last).
TEST_F(Buttons, ClickStormKeepsTheWindowRepaintingAndLaunchesOncePerClick)
{
    Start();
    const Rect shop{origin_.X + 105, origin_.Y + 2, 103, 46};
    screen_.MovePointer(origin_.X + 52, origin_.Y + 25);
    ASSERT_TRUE(WaitFor([&] { return opener_.Launches().empty(); }, 1s));
    const Image calm = screen_.SettledCapture(shop);  // the hover animation on the first button has ended

    screen_.ClickBurst(origin_.X + 52, origin_.Y + 25, kStorm);
    const auto burst = std::chrono::steady_clock::now();
    screen_.MovePointer(origin_.X + 156, origin_.Y + 25);
    size_t launchedWhenDrawn = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            launchedWhenDrawn = opener_.Launches().size();
            return !SameImage(screen_.Capture(shop), calm);
        },
        90s))
        << "the hovered button was never redrawn";
    std::printf("hot face drawn %.2f s after the burst, %zu of %zu launches started\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - burst).count(), launchedWhenDrawn,
                kStorm);
    EXPECT_LT(launchedWhenDrawn, kStorm * 9 / 10) << "the window repainted only after the launches";

    // Launches are paced (one opener at a time, at most 50 ms apart): a
    // thousand take up to a minute on a busy machine.
    ASSERT_TRUE(WaitFor([&] { return opener_.Launches().size() >= kStorm; }, 150s))
        << opener_.Launches().size() << " launches";
    const auto launches = opener_.Launches();
    EXPECT_EQ(launches.size(), kStorm);
    EXPECT_EQ(std::count(launches.begin(), launches.end(), "1|http://hao.rurive.com/"),
              static_cast<long>(launches.size()));
    EXPECT_TRUE(WaitFor([&] { return ZombiesOf(box_->Proc().Pid()).empty(); }, 10s))
        << ZombiesOf(box_->Proc().Pid()).size() << " launches left unreaped";
}

// The close box, used in the middle of a storm, closes the window while the
// launches are still being started; the clicks made before it still launch, each
// once, and the program ends with exit code 0.
TEST_F(Buttons, CloseBoxWorksDuringAClickStorm)
{
    Start();
    screen_.ClickBurst(origin_.X + 52, origin_.Y + 25, kStorm);
    screen_.RequestClose(window_);
    size_t launchedWhenClosed = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            launchedWhenClosed = opener_.Launches().size();
            return screen_.WindowsOf(box_->Proc().Pid()).empty();
        },
        90s))
        << "the window stayed open";
    std::printf("window closed after %zu of %zu launches\n", launchedWhenClosed, kStorm);
    EXPECT_LT(launchedWhenClosed, kStorm * 9 / 10) << "the close box waited for the launches";
    EXPECT_EQ(box_->Proc().Wait(60s), 0);
    window_ = 0;
    EXPECT_TRUE(WaitFor([&] { return opener_.Launches().size() >= kStorm; }, 150s));
    EXPECT_EQ(opener_.Launches().size(), kStorm);
}

TEST_F(Buttons, WithoutAnOpenerAClickDoesNothingVisible)
{
    TempDir empty;
    Start({{"PATH", empty.Path()}});
    ClickClient(416, 25);
    ClickClient(309, 454);
    // The pointer over BitBtn2 turns its face blue once the window has
    // handled everything before it.
    screen_.MovePointer(origin_.X + 162, origin_.Y + 35);
    EXPECT_TRUE(WaitFor(
        [&] {
            const Pixel p = screen_.Capture({origin_.X + 112, origin_.Y + 25, 1, 1}).At(0, 0);
            return p.B > p.R + 20;
        },
        10s))
        << "the window stopped handling input";
    EXPECT_TRUE(box_->Proc().Running());
    EXPECT_EQ(screen_.WindowsOf(box_->Proc().Pid()), std::vector<XWindow>{window_}) << "a message appeared";
    EXPECT_TRUE(ZombiesOf(box_->Proc().Pid()).empty());
}

// A glyph as its file holds it, bottom-up rows turned the right way.
struct Glyph {
    int Width = 0, Height = 0;
    std::vector<Pixel> Pixels;
    Pixel At(int X, int Y) const { return Pixels[Y * Width + X]; }
};

Glyph ReadGlyph(const std::string& Name)
{
    std::ifstream in(std::string(GLYPH_DIR) + "/" + Name, std::ios::binary);
    std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at]) |
                                                                  static_cast<unsigned char>(d[at + 1]) << 8 |
                                                                  static_cast<unsigned char>(d[at + 2]) << 16); };
    Glyph g;
    g.Width = static_cast<int>(u32(18));
    g.Height = static_cast<int>(u32(22));
    const int bits = static_cast<unsigned char>(d[28]);
    const size_t offset = u32(10), stride = (g.Width * bits / 8 + 3) & ~3;
    g.Pixels.resize(g.Width * g.Height);
    for (int y = 0; y < g.Height; ++y)
        for (int x = 0; x < g.Width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(d.data() + offset +
                                                                   (g.Height - 1 - y) * stride + x * bits / 8);
            Pixel px;
            if (bits == 24) {
                px = {p[2], p[1], p[0]};
            } else {
                const unsigned v = p[0] | p[1] << 8;
                auto expand = [](unsigned c) { return static_cast<unsigned char>(c << 3 | c >> 2); };
                px = {expand(v >> 10 & 31), expand(v >> 5 & 31), expand(v & 31)};
            }
            g.Pixels[y * g.Width + x] = px;
        }
    return g;
}

bool Near(Pixel A, Pixel B)
{
    return std::abs(A.R - B.R) <= 8 && std::abs(A.G - B.G) <= 8 && std::abs(A.B - B.B) <= 8;
}

TEST_F(Buttons, GlyphsAreDrawnWithTheirWhiteShowingTheButtonFace)
{
    Start();
    screen_.ParkPointer();  // no button hovered, no hover animation running
    const Image shot = TopRow();
    const struct {
        const char* File;
        Rect Button;  // in client coordinates
    } buttons[] = {{"glyph-eyes.bmp", {0, 0, 104, 50}},    {"glyph-tao.bmp", {105, 0, 103, 50}},
                   {"glyph-shang.bmp", {209, 0, 103, 50}}, {"glyph-check.bmp", {313, 0, 205, 50}},
                   {"glyph-check.bmp", {264, 438, 90, 33}}};
    const Pixel white{255, 255, 255};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.File);
        const Glyph g = ReadGlyph(b.File);
        // Find where the glyph's coloured pixels are on screen.
        int gx = -1, gy = -1;
        for (int y = b.Button.Y; y + g.Height <= b.Button.Y + b.Button.Height && gx < 0; ++y)
            for (int x = b.Button.X; x + g.Width <= b.Button.X + b.Button.Width && gx < 0; ++x) {
                bool match = true;
                for (int j = 0; j < g.Height && match; ++j)
                    for (int i = 0; i < g.Width && match; ++i)
                        if (!(g.At(i, j) == white))
                            match = Near(shot.At(x + i, y + j), g.At(i, j));
                if (match)
                    gx = x, gy = y;
            }
        ASSERT_GE(gx, 0) << "glyph not drawn";
        // Its white pixels show the face: what lies beside the glyph on that row.
        int whites = 0;
        for (int j = 0; j < g.Height; ++j)
            for (int i = 0; i < g.Width; ++i)
                if (g.At(i, j) == white) {
                    ++whites;
                    EXPECT_FALSE(shot.At(gx + i, gy + j) == white) << "white pixel (" << i << ", " << j << ") drawn";
                    EXPECT_TRUE(Near(shot.At(gx + i, gy + j), shot.At(gx - 2, gy + j)))
                        << "pixel (" << i << ", " << j << ") is not the face: " << int(shot.At(gx + i, gy + j).R) << "," << int(shot.At(gx + i, gy + j).G) << "," << int(shot.At(gx + i, gy + j).B) << " beside " << int(shot.At(gx - 2, gy + j).R) << "," << int(shot.At(gx - 2, gy + j).G) << "," << int(shot.At(gx - 2, gy + j).B);
                }
        EXPECT_GT(whites, 0);
    }
}

}  // namespace
