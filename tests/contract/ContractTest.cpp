// The backend contract (src/platform/Backend.h), one suite for every
// backend: each test drives peers as the portable layer does and looks at
// the result through the backend's probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>

#include "Probe.h"
#include "platform/Application.h"
#include "platform/Classes.h"
#include "platform/LoadErrorPage.h"
#include "platform/PageScript.h"
#include "platform/Timer.h"
#include "platform/WebBrowser.h"

namespace backend {
std::ostream& operator<<(std::ostream& Out, const Bounds& B)
{
    return Out << "(" << B.Left << ", " << B.Top << ", " << B.Width << " x " << B.Height << ")";
}
}  // namespace backend

namespace {

using backend::Bounds;

// A 24-bit bitmap, Width x Height, white but for a red square of Side
// pixels at (X, Y) (top-down coordinates).
std::vector<unsigned char> Bitmap(int Width, int Height, int X, int Y, int Side)
{
    const int stride = (Width * 3 + 3) & ~3;
    const std::uint32_t pixels = 54, size = pixels + stride * Height;
    std::vector<unsigned char> bmp(size, 0);
    auto put32 = [&](std::size_t At, std::uint32_t V) {
        for (int i = 0; i < 4; ++i)
            bmp[At + i] = static_cast<unsigned char>(V >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, size);
    put32(10, pixels);
    put32(14, 40);
    put32(18, Width);
    put32(22, Height);
    bmp[26] = 1;
    bmp[28] = 24;
    for (int row = 0; row < Height; ++row)
        for (int col = 0; col < Width; ++col) {
            const int y = Height - 1 - row;  // bottom-up rows
            const bool red = col >= X && col < X + Side && y >= Y && y < Y + Side;
            unsigned char* p = &bmp[pixels + row * stride + col * 3];
            p[0] = red ? 0 : 255;  // blue, green, red
            p[1] = red ? 0 : 255;
            p[2] = 255;
        }
    return bmp;
}

class Contract : public testing::Test {
protected:
    void SetUp() override
    {
        Application->Title = "Rurive儿歌音乐盒";
        backend::Initialize();
        probe = contract::MakeProbe();
        form = backend::CreateFormPeer();
        form->SetCaption("契约 Contract");
        form->SetFixedBorder(true);
        form->SetBounds({120, 90, 300, 200});
    }

    std::unique_ptr<backend::ButtonPeer> Button(backend::ContainerPeer& Parent, Bounds B, const std::string& Caption)
    {
        auto button = backend::CreateButtonPeer();
        button->SetCaption(Caption);
        button->SetParent(&Parent);
        button->SetBounds(B);
        return button;
    }

    std::unique_ptr<contract::Probe> probe;
    std::unique_ptr<backend::FormPeer> form;
};

TEST_F(Contract, FormPositionIsItsOuterCornerAndItsSizeTheClientArea)
{
    probe->ShowAndSettle(*form);
    EXPECT_EQ(probe->Window(*form), (Bounds{120, 90, 300, 200}));
    EXPECT_EQ(probe->Caption(*form), "契约 Contract");
}

// What the portable layer keeps inside a work area: the form's outer size is
// the whole window on the screen, and the screen's work areas hold it.
TEST_F(Contract, OuterSizeIsTheWholeWindowAndAWorkAreaHoldsIt)
{
    probe->ShowAndSettle(*form);
    const TSize size = form->OuterSize();
    const Bounds outer = probe->Outer(*form);
    EXPECT_EQ(outer, (Bounds{120, 90, size.Width, size.Height}));
    EXPECT_GE(size.Width, 300);
    EXPECT_GE(size.Height, 200);
    const std::vector<Bounds> areas = backend::WorkAreas();
    ASSERT_FALSE(areas.empty());
    EXPECT_TRUE(std::any_of(areas.begin(), areas.end(), [&](const Bounds& A) {
        return A.Left <= outer.Left && A.Top <= outer.Top && outer.Left + outer.Width <= A.Left + A.Width &&
               outer.Top + outer.Height <= A.Top + A.Height;
    })) << "no work area holds " << outer;
}

TEST_F(Contract, ChildrenArePlacedInTheirParentsClientArea)
{
    auto panel = backend::CreatePanelPeer();
    panel->SetBounds({10, 20, 200, 100});  // before it has a parent
    panel->SetParent(form.get());
    auto inner = Button(*panel, {5, 6, 50, 30}, "里");
    auto moved = Button(*form, {0, 0, 10, 10}, "移");
    moved->SetBounds({220, 150, 60, 25});  // after
    probe->ShowAndSettle(*form);
    EXPECT_EQ(probe->Placed(*panel), (Bounds{10, 20, 200, 100}));
    EXPECT_EQ(probe->Placed(*inner), (Bounds{5, 6, 50, 30}));
    EXPECT_EQ(probe->Placed(*moved), (Bounds{220, 150, 60, 25}));
    EXPECT_EQ(probe->Caption(*inner), "里");
}

// Clicks show the stacking: a later child takes the clicks where it
// overlaps an earlier one, and a parent cuts its children off at its edge.
TEST_F(Contract, LaterChildrenLieOnTopAndParentsClipThem)
{
    auto panel = backend::CreatePanelPeer();
    panel->SetParent(form.get());
    panel->SetBounds({0, 0, 150, 100});
    auto first = Button(*panel, {10, 10, 60, 40}, "一");
    auto second = Button(*panel, {50, 10, 60, 40}, "二");
    auto beyond = Button(*panel, {120, 60, 80, 30}, "出");  // reaches past the panel's right edge
    auto under = Button(*form, {160, 60, 60, 30}, "下");   // the form's, where beyond would reach
    std::vector<std::string> clicks;
    const std::pair<backend::ButtonPeer*, const char*> named[] = {
        {first.get(), "first"}, {second.get(), "second"}, {beyond.get(), "beyond"}, {under.get(), "under"}};
    for (auto [b, name] : named)
        b->OnClick = [&clicks, name = std::string(name)] { clicks.push_back(name); };
    probe->ShowAndSettle(*form);

    probe->ClickAt(*form, 20, 30);   // only the first
    probe->ClickAt(*form, 60, 30);   // both: the second lies on top
    probe->ClickAt(*form, 130, 75);  // the part of beyond inside the panel
    probe->ClickAt(*form, 170, 75);  // beyond's part outside the panel is cut off
    EXPECT_EQ(clicks, (std::vector<std::string>{"first", "second", "beyond", "under"}));
}

TEST_F(Contract, TabWalksTheFocusOrderAndShiftTabWalksItBack)
{
    auto a = Button(*form, {10, 10, 60, 30}, "A");
    auto b = Button(*form, {80, 10, 60, 30}, "B");
    auto c = Button(*form, {150, 10, 60, 30}, "C");
    // The order is not the placement order.
    form->SetFocusOrder({c.get(), a.get(), b.get()});
    probe->ShowAndSettle(*form);
    const std::vector<const backend::ControlPeer*> known{a.get(), b.get(), c.get()};
    // The first of the order has the focus once the form is shown.
    EXPECT_EQ(probe->Tab(*form, known, 4, true), (std::vector<const backend::ControlPeer*>{a.get(), b.get(), c.get(), a.get()}));
    EXPECT_EQ(probe->Tab(*form, known, 3, false), (std::vector<const backend::ControlPeer*>{c.get(), b.get(), a.get()}));
}

TEST_F(Contract, ButtonTakesClicksSpaceAndEnter)
{
    auto button = Button(*form, {10, 10, 100, 30}, "按");
    int clicks = 0;
    button->OnClick = [&] { ++clicks; };
    probe->ShowAndSettle(*form);
    probe->ClickAt(*form, 50, 25);
    EXPECT_EQ(clicks, 1);
    probe->PressKey(*form, *button, false);
    EXPECT_EQ(clicks, 2);
    probe->PressKey(*form, *button, true);
    EXPECT_EQ(clicks, 3);
}

TEST_F(Contract, GlyphsBottomLeftColourIsTransparent)
{
    auto button = Button(*form, {10, 10, 40, 30}, "");
    // 8 x 6, white with a red 2 x 2 square at (3, 2); centred alone in the
    // button (no caption, so no gap) it lands at (16, 12).
    button->SetGlyph(Bitmap(8, 6, 3, 2, 2));
    probe->ShowAndSettle(*form);
    const auto red = probe->Pixel(*button, 16 + 3, 12 + 2);
    if (!red)
        GTEST_SKIP() << "this backend draws nothing";
    EXPECT_EQ(*red, 0xFF0000u);
    // The glyph's white shows the face: the colour of the face beside it.
    for (auto [x, y] : {std::pair{16, 12}, {23, 12}, {16, 17}, {18, 14}})
        EXPECT_EQ(probe->Pixel(*button, x, y), probe->Pixel(*button, 6, y))
            << "glyph pixel at (" << x - 16 << ", " << y - 12 << ")";
}

TEST_F(Contract, GlyphThatIsNoBitmapIsRefused)
{
    auto button = Button(*form, {10, 10, 40, 30}, "");
    const unsigned char junk[] = {'B', 'M', 1, 2, 3};
    EXPECT_THROW(button->SetGlyph(junk), EReadError);
}

TEST_F(Contract, TimerTicksRepeatStopAndNeverNest)
{
    TTimer timer(nullptr);
    int ticks = 0, depth = 0, deepest = 0;
    timer.SetInterval(20);
    timer.SetOnTimer([&](TObject*) {
        ++ticks;
        deepest = std::max(deepest, ++depth);
        // A handler that pumps, as the trim does: later expiries come due
        // while it runs.
        if (ticks == 1)
            probe->RunFor(std::chrono::milliseconds(100));
        --depth;
    });
    probe->RunFor(std::chrono::milliseconds(400));
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(deepest, 1) << "a tick ran inside another";
    timer.SetEnabled(false);
    const int stopped = ticks;
    probe->RunFor(std::chrono::milliseconds(100));
    EXPECT_EQ(ticks, stopped);
}

// A timer started again from its own tick (the sleep timer's, when its fade
// begins) ticks at the new interval only.
TEST_F(Contract, ATimerStartedAgainFromItsTickTicksAtTheNewIntervalOnly)
{
    auto timer = backend::CreateTimerPeer();
    int slow = 0, fast = 0;
    ASSERT_TRUE(timer->Start(300, [&] {
        ++slow;
        EXPECT_TRUE(timer->Start(20, [&] { ++fast; }));
    }));
    probe->RunFor(std::chrono::milliseconds(700));
    timer->Stop();
    EXPECT_EQ(slow, 1);
    EXPECT_GE(fast, 5);
}

TEST_F(Contract, QuitBeforeRunLoopMakesItReturnAtOnce)
{
    bool watchdog = false;
    auto timer = backend::CreateTimerPeer();
    ASSERT_TRUE(timer->Start(3000, [&] {
        watchdog = true;
        backend::Quit();
    }));
    backend::Quit();
    backend::RunLoop();
    EXPECT_FALSE(watchdog) << "RunLoop waited for the next Quit";
    timer->Stop();
}

TEST_F(Contract, QuitFromAHandlerEndsTheLoop)
{
    auto timer = backend::CreateTimerPeer();
    int ticks = 0;
    ASSERT_TRUE(timer->Start(10, [&] {
        if (++ticks == 2)
            backend::Quit();
    }));
    backend::RunLoop();
    timer->Stop();
    EXPECT_EQ(ticks, 2);
}

// Closing the program (a signal, logout) while an error box waits for its
// OK ends the box too, and the loop after it.
TEST_F(Contract, QuitEndsAnOpenBoxAndTheLoop)
{
    probe->ShowAndSettle(*form);
    auto timer = backend::CreateTimerPeer();
    int quits = 0;
    ASSERT_TRUE(timer->Start(200, [&] {
        if (quits++ == 0)
            backend::Quit();
    }));
    backend::ShowErrorBox("Rurive儿歌音乐盒", "关闭程序时仍在显示");
    backend::RunLoop();
    timer->Stop();
    EXPECT_EQ(quits, 1) << "the box or the loop outlived the Quit";
}

TEST_F(Contract, ErrorAndMessageBoxesShowTheirTextUnderTheTitle)
{
    probe->ShowAndSettle(*form);
    const contract::BoxSeen error =
        probe->WatchBox([] { backend::ShowErrorBox("Rurive儿歌音乐盒", "无法连接到电台."); });
    EXPECT_EQ(error.Icon, contract::BoxSeen::ErrorIcon);
    EXPECT_EQ(error.Title, "Rurive儿歌音乐盒");
    EXPECT_EQ(error.Text, "无法连接到电台.");
    EXPECT_EQ(error.Buttons, 1);
    EXPECT_TRUE(error.Modal);
    const contract::BoxSeen message = probe->WatchBox([] { backend::ShowMessageBox("标题", "第一行\n第二行"); });
    EXPECT_EQ(message.Icon, contract::BoxSeen::InformationIcon);
    EXPECT_EQ(message.Title, "标题");
    EXPECT_EQ(message.Text, "第一行\n第二行");
    EXPECT_EQ(message.Buttons, 1);
}

TEST_F(Contract, CloseHidesTheFormAndSaysSo)
{
    int closed = 0;
    form->OnClosed = [&] { ++closed; };
    probe->ShowAndSettle(*form);
    form->Close();
    EXPECT_EQ(closed, 1);
}

// ---- What a page asks of the view ------------------------------------------
// The portable view answers; each backend reports the request as its engine
// makes it and carries the answer out, so every backend gives the page the
// same answers.

class PageRequests : public Contract {
protected:
    void SetUp() override
    {
        Contract::SetUp();
        view = std::make_unique<TWebBrowser>(nullptr);
        view->Peer().SetParent(form.get());
        view->SetBounds(0, 0, 300, 200);
        probe->ShowAndSettle(*form);
    }
    backend::WebViewPeer& Peer() { return dynamic_cast<backend::WebViewPeer&>(view->Peer()); }

    std::unique_ptr<TWebBrowser> view;
};

TEST_F(PageRequests, NoNewWindowNoPrintAndTheViewStays)
{
    const std::pair<contract::PageRequest, const char*> requests[] = {
        {contract::PageRequest::NewWindow, "a new window"},
        {contract::PageRequest::Print, "print"},
        {contract::PageRequest::CloseWindow, "closing the window"}};
    for (auto [request, name] : requests) {
        const std::optional<bool> ahead = probe->PageRequestGoesAhead(*form, Peer(), request);
        if (ahead) {
            EXPECT_FALSE(*ahead) << "the engine went ahead with " << name;
        }
    }
}

TEST_F(PageRequests, DownloadsGoOnOnlyFromTheUsersClickOneEach)
{
    EXPECT_FALSE(probe->DownloadGoesOn(*form, Peer(), false)) << "a download the page started by itself";
    EXPECT_TRUE(probe->DownloadGoesOn(*form, Peer(), true)) << "the download the user clicked for";
    EXPECT_FALSE(probe->DownloadGoesOn(*form, Peer(), false)) << "a second download on the same click";
}

TEST_F(PageRequests, AlertAndConfirmAskInTheProgramsOwnBox)
{
    const struct {
        backend::PageDialog::Kind Kind;
        contract::BoxSeen::Kind Icon;
        int Buttons;
    } cases[] = {{backend::PageDialog::Alert, contract::BoxSeen::WarningIcon, 1},
                 {backend::PageDialog::Confirm, contract::BoxSeen::QuestionIcon, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Buttons == 1 ? "alert" : "confirm");
        const contract::BoxSeen box = probe->PageDialogBox(*form, Peer(), c.Kind, "电台提醒：该休息了");
        EXPECT_EQ(box.Title, "Rurive儿歌音乐盒");
        EXPECT_EQ(box.Text, "电台提醒：该休息了");
        EXPECT_EQ(box.Icon, c.Icon);
        EXPECT_EQ(box.Buttons, c.Buttons);
    }
}

struct KeyCase {
    const char* Name;
    backend::Keystroke Key;
    bool Reaches;
};

backend::Keystroke Letter(char C, bool Ctrl, bool Alt = false)
{
    backend::Keystroke k;
    k.What = backend::Keystroke::Letter;
    k.Character = C;
    k.Ctrl = Ctrl;
    k.Alt = Alt;
    return k;
}

backend::Keystroke Named(backend::Keystroke::Key What, bool Alt = false, bool InTextField = false, bool Shift = false)
{
    backend::Keystroke k;
    k.What = What;
    k.Alt = Alt;
    k.InTextField = InTextField;
    k.Shift = Shift;
    return k;
}

TEST_F(PageRequests, TheEnginesCommandKeysNeverReachThePageEveryOtherKeyDoes)
{
    using K = backend::Keystroke;
    const KeyCase cases[] = {
        {"Ctrl+N", Letter('N', true), false},         {"Ctrl+O", Letter('O', true), false},
        {"Ctrl+L", Letter('L', true), false},         {"Ctrl+P", Letter('P', true), false},
        {"Ctrl+F", Letter('F', true), false},         {"Ctrl+R", Letter('R', true), false},
        {"F5", Named(K::F5), false},                  {"Alt+Left", Named(K::Left, true), false},
        {"Alt+Right", Named(K::Right, true), false},  {"Browser Back", Named(K::BrowserBack), false},
        {"Backspace outside a field", Named(K::Backspace), false},
        {"Backspace in a text field", Named(K::Backspace, false, true), true},
        {"Tab", Named(K::Tab), true},                 {"Shift+Tab", Named(K::Tab, false, false, true), true},
        {"Left", Named(K::Left), true},               {"N", Letter('N', false), true},
        {"Ctrl+Alt+N, typed with AltGr", Letter('N', true, true), true},
    };
    int pressed = 0;
    for (const KeyCase& c : cases) {
        const std::optional<bool> reached = probe->KeyReachesPage(*form, Peer(), c.Key);
        if (!reached)
            continue;
        ++pressed;
        EXPECT_EQ(*reached, c.Reaches) << c.Name;
    }
    EXPECT_GT(pressed, 10);
}

TEST_F(PageRequests, AFailedLoadShowsTheProgramsErrorPageInTheView)
{
    const backend::LoadError failures[] = {{backend::LoadError::HttpStatus, 500, "Internal Server Error"},
                                           {backend::LoadError::CannotConnect, 0, "Connection refused"}};
    for (const backend::LoadError& failure : failures) {
        const std::u16string address = probe->FailingAddress(failure);
        view->Navigate(address);
        EXPECT_EQ(probe->PageShownForFailure(*form, Peer()),
                  LoadErrorPage(failure, std::string(address.begin(), address.end()), view->VisibleArea()))
            << "for the failure of kind " << failure.What;
    }
}

// ---- The station's sound ----------------------------------------------------
// What the page script reports, the pause, the media controls and the
// system's news, on the backend's own peers: the portable layer decides on
// them alike for every backend.

class PageSound : public Contract {
protected:
    void SetUp() override
    {
        Contract::SetUp();
        view = backend::CreateWebViewPeer();
        view->SetParent(form.get());
        view->SetBounds({0, 0, 300, 200});
        view->OnPageMessage = [this](const std::string& M) { messages.push_back(M); };
        probe->ShowAndSettle(*form);
    }
    void TearDown() override { view->OnPageMessage = nullptr; }
    // Runs the loop until Done holds, for at most Seconds.
    bool RunUntil(const std::function<bool()>& Done, int Seconds = 10)
    {
        for (int i = 0; i < Seconds * 20 && !Done(); ++i)
            probe->RunFor(std::chrono::milliseconds(50));
        return Done();
    }
    int Count(const std::string& Message) const
    {
        return static_cast<int>(std::count(messages.begin(), messages.end(), Message));
    }

    std::unique_ptr<backend::WebViewPeer> view;
    std::vector<std::string> messages;
};

TEST_F(PageSound, ThePageScriptRunsOncePerDocumentInEveryFrameAndItsMessagesArrive)
{
    view->SetPageScript("function (send) { send(window === window.top ? 'top' : 'child'); }");
    for (int load = 1; load <= 2; ++load) {
        if (!probe->LoadFramedPage(*form, *view))
            GTEST_SKIP() << "this backend runs no page";
        EXPECT_TRUE(RunUntil([&] { return Count("top") >= load && Count("child") >= load; }))
            << "load " << load;
    }
    probe->RunFor(std::chrono::milliseconds(300));
    EXPECT_EQ(Count("top"), 2);
    EXPECT_EQ(Count("child"), 2);
}

TEST_F(PageSound, ThePageScriptHearsMediaAddedLaterAndTheProgramsErrorPage)
{
    view->SetPageScript(pagescript::Script("0123456789abcdef"));
    if (!probe->LoadFramedPage(*form, *view))
        GTEST_SKIP() << "this backend runs no page";
    const std::string ready = R"({"type":"ready"})";
    EXPECT_TRUE(RunUntil([&] { return Count(ready) >= 2; })) << "the top frame and its child";
    // A player the top frame's script adds, whose source fails.
    view->RunScript("(function () { var a = document.createElement('audio'); a.src = '" +
                    probe->FailingMediaAddress() + "'; document.body.appendChild(a); a.play(); })();");
    const std::string failed = R"({"type":"error","played":false})";
    EXPECT_TRUE(RunUntil([&] { return Count(failed) == 1; })) << "the element's error";
    for (const std::string& m : messages)
        EXPECT_TRUE(pagescript::Parse(m)) << m;
    // The error page the program shows in place of a page runs it too.
    view->OnLoadError = [](const backend::LoadError&) { return std::string("<!doctype html><p>错误</p>"); };
    messages.clear();
    view->Navigate(probe->FailingAddress({backend::LoadError::HttpStatus, 500, "Internal Server Error"}));
    EXPECT_TRUE(RunUntil([&] { return Count(ready) >= 1; }, 30)) << "from the error page";
    view->OnLoadError = nullptr;
}

TEST_F(PageSound, SetPausedSilencesTheViewAndSoundsItAgain)
{
    for (bool paused : {true, false, true, false}) {
        view->SetPaused(paused);
        const std::optional<bool> silenced = probe->Silenced(*view);
        if (!silenced)
            GTEST_SKIP() << "this backend cannot tell";
        EXPECT_EQ(*silenced, paused);
    }
}

TEST_F(PageSound, TheVolumeLimitIsSetOnTheProgramsOwnSound)
{
    for (double limit : {0.4, 0.8, 0.0, 1.0}) {
        view->SetVolumeLimit(limit);
        const std::optional<double> now = probe->VolumeLimit(*view);
        if (!now)
            GTEST_SKIP() << "this backend cannot tell";
        EXPECT_NEAR(*now, limit, 0.01);
    }
}

TEST_F(PageSound, MediaCommandsArriveAsTheControlsSendThem)
{
    using C = backend::WebViewPeer::MediaCommand;
    std::vector<C> heard;
    view->OnMediaCommand = [&](C What) { heard.push_back(What); };
    const std::vector<C> sent = {C::Pause, C::Play, C::PlayPause, C::Stop};
    for (C what : sent)
        if (!probe->SendMediaCommand(*form, *view, what))
            GTEST_SKIP() << "this probe cannot send media commands";
    RunUntil([&] { return heard.size() >= sent.size(); }, 5);
    EXPECT_EQ(heard, sent);
    view->OnMediaCommand = nullptr;
}

TEST_F(PageSound, TheSystemWatchHearsTheNetworkAndTheWakeNotTheSleep)
{
    auto watch = backend::CreateSystemWatchPeer();
    int up = 0, resumed = 0;
    watch->OnNetworkUp = [&] { ++up; };
    watch->OnResumed = [&] { ++resumed; };
    bool any = false;
    if (probe->AnnouncePower(*watch, false, [&] { return resumed > 0; })) {
        any = true;
        EXPECT_TRUE(RunUntil([&] { return resumed > 0; }, 5)) << "the wake";
        const int before = resumed;
        ASSERT_TRUE(probe->AnnouncePower(*watch, true, [] { return false; }));
        probe->RunFor(std::chrono::milliseconds(500));
        EXPECT_EQ(resumed, before) << "going to sleep is no wake";
    }
    if (probe->AnnounceNetworkUp(*watch, [&] { return up > 0; })) {
        any = true;
        EXPECT_TRUE(RunUntil([&] { return up > 0; }, 5)) << "the network";
    }
    if (!any)
        GTEST_SKIP() << "this probe cannot speak for the system";
}

// ---- The user's settings -----------------------------------------------------

TEST_F(Contract, SettingsAreReadBackAsWrittenAndReplacedWhole)
{
    const std::string first = "{\n  \"volumeCeiling\": 40,\n  \"名字\": \"音乐盒\"\n}\n";
    const std::string second = "{}";
    for (const std::string& text : {first, second, first}) {
        ASSERT_TRUE(backend::WriteSettings(text));
        const backend::StoredSettings read = backend::ReadSettings();
        EXPECT_EQ(read.What, backend::StoredSettings::Read);
        EXPECT_EQ(read.Text, text);
    }
}

}  // namespace
