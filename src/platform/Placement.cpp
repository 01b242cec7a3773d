#include "Placement.h"

#include <algorithm>
#include <climits>

namespace {

// The overlap of two rectangles' extents along one axis, 0 when apart.
long long Overlap(int AStart, int ALength, int BStart, int BLength)
{
    const long long from = std::max(AStart, BStart);
    const long long to = std::min(static_cast<long long>(AStart) + ALength, static_cast<long long>(BStart) + BLength);
    return std::max(0LL, to - from);
}

// How far apart two extents lie along one axis, 0 when they overlap.
long long Gap(int AStart, int ALength, int BStart, int BLength)
{
    if (static_cast<long long>(AStart) + ALength <= BStart)
        return static_cast<long long>(BStart) - AStart - ALength;
    if (static_cast<long long>(BStart) + BLength <= AStart)
        return static_cast<long long>(AStart) - BStart - BLength;
    return 0;
}

// Start moved just far enough that Length fits in the area's extent, the
// start kept inside when it cannot fit.
int Fit(int Start, int Length, int AreaStart, int AreaLength)
{
    const long long end = static_cast<long long>(AreaStart) + AreaLength;
    long long start = Start;
    if (start + Length > end)
        start = end - Length;
    return static_cast<int>(std::max<long long>(start, AreaStart));
}

}  // namespace

backend::Bounds KeepInWorkArea(const backend::Bounds& Window, const std::vector<backend::Bounds>& WorkAreas)
{
    const backend::Bounds* area = nullptr;
    long long bestOverlap = 0, bestDistance = LLONG_MAX;
    for (const backend::Bounds& a : WorkAreas) {
        if (a.Width <= 0 || a.Height <= 0)
            continue;
        const long long overlap =
            Overlap(Window.Left, Window.Width, a.Left, a.Width) * Overlap(Window.Top, Window.Height, a.Top, a.Height);
        const long long dx = Gap(Window.Left, Window.Width, a.Left, a.Width);
        const long long dy = Gap(Window.Top, Window.Height, a.Top, a.Height);
        const long long distance = dx * dx + dy * dy;
        if (overlap > bestOverlap || (bestOverlap == 0 && overlap == 0 && distance < bestDistance)) {
            area = &a;
            bestOverlap = overlap;
            bestDistance = distance;
        }
    }
    if (!area)
        return Window;
    backend::Bounds placed = Window;
    placed.Left = Fit(Window.Left, Window.Width, area->Left, area->Width);
    placed.Top = Fit(Window.Top, Window.Height, area->Top, area->Height);
    return placed;
}
