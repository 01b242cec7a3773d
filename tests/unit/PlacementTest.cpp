// Where a window opens: at its own position wherever it fits, moved just far
// enough into its monitor's work area where it does not.
#include <gtest/gtest.h>

#include <ostream>
#include <tuple>
#include <vector>

#include "ParamName.h"
#include "platform/Placement.h"

namespace {

using backend::Bounds;

// The main window: its outer rectangle at (355, 159), the skin's frame
// around the 519 x 515 client area.
constexpr Bounds kWindow{355, 159, 535, 549};

struct PlacementCase {
    const char* What;
    Bounds Window;
    std::vector<Bounds> WorkAreas;
    int Left, Top;  // where it opens
};

void PrintTo(const PlacementCase& Case, std::ostream* Out)
{
    *Out << Case.What;
}

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, MovesOnlyAsFarAsTheWorkAreaNeeds)
{
    const PlacementCase& c = GetParam();
    const Bounds placed = KeepInWorkArea(c.Window, c.WorkAreas);
    EXPECT_EQ((std::tuple{placed.Left, placed.Top, placed.Width, placed.Height}),
              (std::tuple{c.Left, c.Top, c.Window.Width, c.Window.Height}));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, Placement,
    testing::Values(
        PlacementCase{"full HD screen: stays", kWindow, {{0, 0, 1920, 1080}}, 355, 159},
        PlacementCase{"exactly fits: stays", kWindow, {{0, 0, 890, 708}}, 355, 159},
        PlacementCase{"1024 x 600: up", kWindow, {{0, 0, 1024, 600}}, 355, 51},
        PlacementCase{"800 x 600: up and left", kWindow, {{0, 0, 800, 600}}, 265, 51},
        PlacementCase{"panel at the bottom: up to its edge", kWindow, {{0, 0, 1024, 570}}, 355, 21},
        PlacementCase{"panel on the left: right to its edge", kWindow, {{400, 0, 624, 768}}, 400, 159},
        PlacementCase{"panel at the top, too short: title bar below it", kWindow, {{0, 100, 1024, 500}}, 355, 100},
        PlacementCase{"larger than the screen: top left corner", kWindow, {{0, 0, 480, 400}}, 0, 0},
        PlacementCase{"larger than a panelled screen: top left of the area", kWindow, {{32, 24, 480, 400}}, 32, 24},
        PlacementCase{"no work area known: stays", kWindow, {}, 355, 159},
        PlacementCase{"empty area ignored", kWindow, {{0, 0, 0, 0}, {0, 0, 1920, 1080}}, 355, 159},
        // Two monitors side by side: the window goes by the one it overlaps most.
        PlacementCase{"second monitor to the left holds it", {-700, 159, 535, 549},
                      {{0, 0, 1024, 600}, {-1280, 0, 1280, 1024}}, -700, 159},
        PlacementCase{"mostly on the small monitor", {300, 159, 535, 549}, {{0, 0, 1024, 600}, {1024, 0, 1920, 1080}},
                      300, 51},
        PlacementCase{"across two: onto the one it overlaps most", {900, 159, 535, 549},
                      {{0, 0, 1024, 600}, {1024, 0, 1920, 1080}}, 1024, 159},
        // Off every monitor: into the nearest one.
        PlacementCase{"beyond the right edge", {2000, 159, 535, 549}, {{0, 0, 1024, 600}}, 489, 51},
        PlacementCase{"below the nearer of two", {-900, 1100, 535, 549},
                      {{0, 0, 1024, 600}, {-1280, 0, 1280, 1024}}, -900, 475}),
    CaseName<PlacementCase>);

}  // namespace
