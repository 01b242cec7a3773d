// The page the station view shows when a page cannot be loaded.
#pragma once

#include <string>

#include "Backend.h"

// The visible part of a view, in the view's own coordinates.
struct TVisibleArea {
    int Left = 0, Top = 0, Width = 0, Height = 0;
};

// An HTML page that fills Area with what failed, in Chinese, and a button
// that loads RetryAddress when the user presses it (none when the engine is
// too old or the system lacks its media platform, where trying again cannot
// help). Plain HTML and CSS that every
// engine shows alike, without script.
std::string LoadErrorPage(const backend::LoadError& Error, const std::string& RetryAddress, const TVisibleArea& Area);
