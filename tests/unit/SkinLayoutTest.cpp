// The skin's layout: rectangles, hit-tests, states and the system menu of
// the skinned frame and button faces, from the program's own stored skin.
#include <gtest/gtest.h>

#include "platform/Resources.h"
#include "platform/SkinLayout.h"

namespace {

TSkinPackage Package()
{
    return UnpackSkin(FindEmbeddedFile("skin.rskn"));
}

// The music box's window: client 519 x 515, close and minimise boxes, menu.
TSkinFrame Frame()
{
    const TSkinPackage p = Package();
    return TSkinFrame(p.Look, std::make_shared<const TSkinImages>(p), {519, 515}, true, true, false, true);
}

TEST(SkinFrame, PiecesSurroundTheClientArea)
{
    const TSkinFrame f = Frame();
    EXPECT_EQ(f.Outer(), (TSize{535, 549}));
    EXPECT_EQ(f.Client(), (TRect{8, 30, 519, 515}));
    EXPECT_EQ(f.TitleBar(), (TRect{0, 0, 535, 30}));
    EXPECT_EQ(f.LeftEdge(), (TRect{0, 30, 8, 515}));
    EXPECT_EQ(f.RightEdge(), (TRect{527, 30, 8, 515}));
    EXPECT_EQ(f.BottomEdge(), (TRect{0, 545, 535, 4}));
    // Caption buttons sit right-aligned at their offsets; a window without
    // a maximise box has none.
    EXPECT_EQ(f.ButtonRect(TCaptionButton::Close), (TRect{505, 8, 20, 15}));
    EXPECT_EQ(f.ButtonRect(TCaptionButton::Minimize), (TRect{453, 8, 20, 15}));
    EXPECT_FALSE(f.HasButton(TCaptionButton::Maximize));
}

TEST(SkinFrame, HitTestsFindTheCaptionButtonsByTheirEdges)
{
    const TSkinFrame f = Frame();
    struct Case {
        int X, Y;
        std::optional<TCaptionButton> Hit;
    } cases[] = {
        {505, 8, TCaptionButton::Close},     {524, 22, TCaptionButton::Close},  {525, 8, std::nullopt},
        {505, 23, std::nullopt},             {504, 8, std::nullopt},            {453, 8, TCaptionButton::Minimize},
        {472, 22, TCaptionButton::Minimize}, {479, 10, std::nullopt} /* where a maximise box would be */,
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.ButtonAt(c.X, c.Y), c.Hit) << "(" << c.X << ", " << c.Y << ")";
}

TEST(SkinFrame, PointerEventsActOnlyWhenPressAndReleaseMeetOnOneButton)
{
    struct Step {
        enum { Down, Up, Move, Leave } Kind;
        int X, Y, Button;
        TSkinAction Expect;
    };
    const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
        {"close clicked", {{Step::Down, 510, 10, 1, TSkinAction::Redraw}, {Step::Up, 512, 12, 1, TSkinAction::Close}}},
        {"minimise clicked",
         {{Step::Down, 460, 10, 1, TSkinAction::Redraw}, {Step::Up, 460, 10, 1, TSkinAction::Minimize}}},
        {"pressed on close, released off it",
         {{Step::Down, 510, 10, 1, TSkinAction::Redraw}, {Step::Up, 300, 10, 1, TSkinAction::Redraw}}},
        {"pressed on close, released on minimise",
         {{Step::Down, 510, 10, 1, TSkinAction::Redraw}, {Step::Up, 460, 10, 1, TSkinAction::Redraw}}},
        {"title dragged", {{Step::Down, 200, 10, 1, TSkinAction::BeginMove}, {Step::Up, 250, 10, 1, TSkinAction::None}}},
        {"right click", {{Step::Down, 200, 10, 3, TSkinAction::PopupMenu}}},
        {"middle click", {{Step::Down, 200, 10, 2, TSkinAction::None}}},
        {"hover", {{Step::Move, 510, 10, 0, TSkinAction::Redraw}, {Step::Move, 511, 11, 0, TSkinAction::None},
                   {Step::Move, 100, 10, 0, TSkinAction::Redraw}, {Step::Leave, 0, 0, 0, TSkinAction::None}}},
    };
    for (const auto& [what, steps] : cases) {
        TSkinFrame f = Frame();
        for (const Step& s : steps) {
            const TSkinAction got = s.Kind == Step::Down ? f.PointerDown(s.X, s.Y, s.Button)
                                    : s.Kind == Step::Up ? f.PointerUp(s.X, s.Y, s.Button)
                                    : s.Kind == Step::Move ? f.PointerMove(s.X, s.Y)
                                                           : f.PointerLeave();
            EXPECT_EQ(got, s.Expect) << what << " at (" << s.X << ", " << s.Y << ")";
        }
    }
    TSkinFrame f = Frame();
    EXPECT_EQ(f.PointerDown(200, 10, 1, true), TSkinAction::None) << "a double click does not maximise";
    EXPECT_EQ(f.AltKey(true, false), TSkinAction::Close);
    EXPECT_EQ(f.AltKey(false, true), TSkinAction::PopupMenu);
}

// The caption button's image column follows its state: normal, hot, pressed.
TEST(SkinFrame, PaintShowsTheActiveStateAndTheButtonStates)
{
    TSkinFrame f = Frame();
    auto closeSource = [&](bool Active) {
        for (const TSkinBlit& b : f.Paint(Active).Blits)
            if (b.Image == TSkinImageId::Close)
                return b.Source.Left;
        return -1;
    };
    auto titleRow = [&](bool Active) { return f.Paint(Active).Blits.front().Source.Top; };
    EXPECT_EQ(titleRow(true), 0);
    EXPECT_EQ(titleRow(false), 30);
    EXPECT_EQ(closeSource(true), 0);
    f.PointerMove(510, 10);
    EXPECT_EQ(closeSource(true), 20);
    f.PointerDown(510, 10, 1);
    EXPECT_EQ(closeSource(true), 40);
    f.PointerMove(300, 10);  // pressed, but the pointer has left it
    EXPECT_EQ(closeSource(true), 0);

    const TSkinFramePaint active = f.Paint(true), inactive = f.Paint(false);
    EXPECT_TRUE(active.Shadow.has_value());
    EXPECT_FALSE(inactive.Shadow.has_value());
    EXPECT_EQ(active.Caption.Left, 28);
    EXPECT_EQ(active.Caption.Left + active.Caption.Width, 453) << "the caption stops at the first caption button";
    EXPECT_EQ(active.Icon, (TRect{7, 7, 16, 16}));
}

TEST(SkinFrame, SystemMenuOffersOnlyWhatAFixedWindowCanDo)
{
    const auto menu = Frame().SystemMenu();
    std::vector<std::pair<std::string, bool>> entries;
    for (const auto& m : menu)
        entries.emplace_back(m.Label + (m.Accelerator.empty() ? "" : " " + m.Accelerator), m.Enabled);
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, bool>>{{"还原(_R)", false},
                                                                   {"移动(_M)", true},
                                                                   {"大小(_S)", false},
                                                                   {"最小化(_N)", true},
                                                                   {"最大化(_X)", false},
                                                                   {"", false},
                                                                   {"关闭(_C) Alt+F4", true}}));
}

TEST(SkinButtonFace, StatesPickTheirRowAndTheBordersKeepTheirSize)
{
    const TSkinPackage p = Package();
    const TSkinButtonFace face(p.Look, std::make_shared<const TSkinImages>(p));
    const TButtonState states[] = {TButtonState::Normal, TButtonState::Hot, TButtonState::Pressed,
                                   TButtonState::Focused, TButtonState::Disabled};
    for (int row = 0; row < 5; ++row) {
        const auto blits = face.Paint(states[row], {105, 50});
        ASSERT_EQ(blits.size(), 9u);
        // Top-left corner: as it is; middle: stretched over the rest.
        EXPECT_EQ(blits[0].Source, (TRect{0, 23 * row, 16, 11}));
        EXPECT_EQ(blits[0].Dest, (TRect{0, 0, 16, 11}));
        EXPECT_EQ(blits[4].Source, (TRect{16, 23 * row + 11, 16, 1}));
        EXPECT_EQ(blits[4].Dest, (TRect{16, 11, 105 - 16 - 18, 50 - 22}));
        EXPECT_EQ(blits[8].Dest, (TRect{105 - 18, 50 - 11, 18, 11}));
    }
}

// A PNG header that says Width x Height; the dummy backend reads no more.
std::vector<unsigned char> PngOfSize(int Width, int Height)
{
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (int v : {Width, Height})
        for (int shift : {24, 16, 8, 0})
            png.push_back(static_cast<unsigned char>(v >> shift));
    return png;
}

TEST(SkinImages, ImagesOfTheWrongSizeAreRefused)
{
    const TSkinPackage good = Package();
    EXPECT_NO_THROW(TSkinImages{good});
    struct Case {
        const char* What;
        std::string TSkinLook::*Image;
        int Width, Height;
    } cases[] = {
        {"title of one state", &TSkinLook::TitleImage, 312, 30},
        {"close of two states", &TSkinLook::CloseImage, 40, 15},
        {"left edge too thin", &TSkinLook::FrameLeftImage, 8, 1},
        {"bottom edge too high", &TSkinLook::FrameBottomImage, 1, 9},
        {"button states of unequal height", &TSkinLook::ButtonImage, 50, 114},
        {"button narrower than its borders", &TSkinLook::ButtonImage, 34, 115},
    };
    for (const Case& c : cases) {
        TSkinPackage p = good;
        p.Files[p.Look.*c.Image] = PngOfSize(c.Width, c.Height);
        EXPECT_THROW(TSkinImages{p}, ESkinError) << c.What;
    }
}

}  // namespace
