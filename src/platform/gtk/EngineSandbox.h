// The engine's sandbox for its page processes (bubblewrap, with the session
// bus reached only through the engine's filtering proxy).
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace backend::gtk {

// Puts Context's page processes in the engine's sandbox where it can run,
// with what the program's pages need inside, read-only: ExtensionFolder
// (the program's engine extension), the sound server's socket and the
// font folders. Where the sandbox cannot run, says so once on standard
// error and leaves it off: the pages play without it rather than not at all.
// Before the context starts its first page process.
void ConfigureSandbox(WebKitWebContext* Context, const std::string& ExtensionFolder);

}  // namespace backend::gtk
