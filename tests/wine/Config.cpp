// The Windows build this test program checks, and its prefix.
#include "WineHarness.h"

namespace wine {
const char* const kPrefixDir = WINE_PREFIX_DIR;
const char* const kBuildDir = WINE_BUILD_DIR;
const char* const kOutDir = WINE_OUT_DIR;
const char* const kStrip = WINE_STRIP;
const char* const kNsisTarget = WINE_NSIS_TARGET;
}  // namespace wine
