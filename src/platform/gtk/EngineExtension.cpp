// Loaded by the web engine into each of its page processes.
//
// The program offers the station to the desktop's media controls itself
// (MediaControls.cpp). The engine's page process would offer each playing
// page as a player of its own as well, over the session bus, under the
// application's name with every non-ASCII byte turned into "?" and with no
// desktop entry: two players, one of them nameless. A page process with no
// session bus offers none, and needs it for nothing else (its accessibility
// bus comes by address).
#include <webkit2/webkit-web-extension.h>

#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(WebKitWebExtension*)
{
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}
