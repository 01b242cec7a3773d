// Opening addresses in the user's web browser.
#pragma once

#include <string>

// Hands Address, unchanged, to the system's web browser as its command line
// and returns at once. The outcome is ignored: a missing or failing browser
// does nothing visible.
void LaunchBrowser(const std::string& Address);
