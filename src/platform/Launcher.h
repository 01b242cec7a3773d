// Opening addresses in the user's web browser.
#pragma once

#include <string>

// Hands Address, unchanged, to the system's web browser as its command line
// and returns at once; where that browser is missing, the user's default
// browser opens it. Nothing is reported: a failing browser shows nothing in
// the program.
void LaunchBrowser(const std::string& Address);
