// Where a top-level window opens on the screen.
#pragma once

#include <vector>

#include "Backend.h"

// Window's outer rectangle, moved just far enough to lie wholly in the work
// area of the monitor it lies on (the one it overlaps most, or the nearest
// when it overlaps none); unchanged where it lies there already or no work
// area is known. A window larger than the area keeps its top-left corner,
// with the title bar and system menu, inside.
backend::Bounds KeepInWorkArea(const backend::Bounds& Window, const std::vector<backend::Bounds>& WorkAreas);
