// The screens the main window is opened on, for the Linux program and for
// the Windows program under Wine, and where it must open on each: at
// (355, 159) wherever the whole window (535 x 549 with the skin's frame)
// lies in the work area, and otherwise moved just far enough into it.
#pragma once

#include <optional>
#include <ostream>

#include "Harness.h"

namespace e2e {

struct ScreenCase {
    const char* Name;
    int Width, Height;              // the virtual screen
    std::optional<Rect> WorkArea;   // what a panel leaves to windows, if there is one
    int Left, Top;                  // the window's outer corner
};

inline void PrintTo(const ScreenCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

inline const ScreenCase kScreenCases[] = {
    {"FullHd", 1920, 1080, std::nullopt, 355, 159},
    {"ExactlyFits", 890, 708, std::nullopt, 355, 159},
    {"Small1024x600", 1024, 600, std::nullopt, 355, 51},
    {"PanelAtTheBottom", 1024, 600, Rect{0, 0, 1024, 570}, 355, 21},
    {"PanelOnTheLeft", 1024, 768, Rect{400, 0, 624, 768}, 400, 159},
    {"SmallerThanTheWindow", 480, 400, std::nullopt, 0, 0},
};

}  // namespace e2e
