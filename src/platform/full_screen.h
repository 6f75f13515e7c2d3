// Full screen: the display switched to 800 x 600 (video_aspect_fixed 0), or the desktop kept with the picture scaled
// into its centred 4:3 fit on black (1 linear filtering, 2 nearest neighbour, 3 bilinear).
//
// Every switch runs on the main thread between frames (the switching handlers hold the scene lock); other threads
// only post requests, never wait for them, so no lock they hold can stall the switch.
#pragma once

#include <cstdint>

namespace hv {

int EnterFullScreen();  // 1; a switch the display refuses leaves the window as it was (flag 0)
int LeaveFullScreen();  // 1

// Any thread: asks the main thread to switch full screen on (1) or off (0); nothing happens when it already is.
void RequestFullScreen(int on);

// The effects of the settings variables, for the system-variable applier (they post; they never switch here):
// #SYSTEM_window_full: exactly 1 asks for full screen, exactly 0 for the window (other values do nothing). Until
// the game first runs, a --fullscreen or --window of the command line holds over the saved value.
void ApplyWindowFullSetting(double number);
// #SYSTEM_video_aspect_fixed: returns the mode stored (0 for a value that is no mode, which the applier writes back
// into the variable); in full screen the back-end is picked again on the main thread; the whole screen is redrawn.
int ApplyAspectFixedSetting(double number);

// The command line's choice (--fullscreen) taken once the windows exist.
void ApplyCommandLineScreen();

}  // namespace hv
