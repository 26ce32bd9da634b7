// The window front end: each field's picture in the window, the sound on the
// sound device, the pads from the keyboard and game controllers, the motors as
// controller rumble (sdl_window.h), all in the game's own process; every file
// a headless run writes is written the same way (headless.h's RunFiles), so a
// run's frame log, dumps, WAV and recording do not depend on whether it had a
// window.  F12 in the window writes the next picture to
// korvalis-field-NNNNNN.png; Escape or closing the window ends the run with
// status 0.  On the virtual clock (the default) the run is the one headless
// plays, held to real time: each field waits for the sound device to play
// the queue down or, without sound playing, for its time on the host's clock;
// a machine too slow for that plays the same run slower.  --clock realtime
// runs the clock itself on the host's time instead.
//
// It registers itself as the "window" front end (host/headless/registry.h),
// chosen when a display is there and --headless is not given.
#pragma once

#include <string>

#include "host/host.h"
#include "host/sdl/sdl_window.h"

namespace console::host::window {

// Opens the window and installs the front end as the Backend (the registry's
// install function); false with a message, and nothing installed, when the
// window cannot open or an option is wrong.
bool Install(std::string* error);
// The installed front end's window (null before Install; tests).
sdl::Window* InstalledWindow();
// Closes the window and the files and clears the Backend (tests).
void Uninstall();

}  // namespace console::host::window
