#pragma once
// When the X server goes away mid-run, Xlib's own handler prints two lines
// ("XIO: fatal IO error ...") and exits. Ours says it in one line of the
// program's and ends with status 1 at once: nothing is left to restore (the
// window was the server's, and the window front end never touches the
// terminal). Without Xlib at build time, or on another video driver, it does
// nothing.
namespace loader::sdl {

// Call after SDL's video is up; program_name must outlive the run.
void end_quietly_on_display_loss(const char* program_name);

}  // namespace loader::sdl
